#include <windows.h>
#include <objsafe.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "drawing/testing/drawing_builder.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/handles.h"
#include "platform/testing/registry_scratch.h"
#include "preview_fixtures.h"
#include "property_fixtures.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;
using platform::ComPtr;
using platform::testing::Bstr;

using TextGetter = HRESULT (STDMETHODCALLTYPE IKelProps::*)(BSTR*);

struct TextProperty {
    const char* name;
    TextGetter getter;
    const char* stored;
};

const TextProperty kTextProperties[] = {
    {"Title", &IKelProps::get_Title, "Ground floor plan"},
    {"Subject", &IKelProps::get_Subject, "Extension"},
    {"Author", &IKelProps::get_Author, "J. Smith"},
    {"Comments", &IKelProps::get_Comments, "Second issue"},
    {"Keywords", &IKelProps::get_Keywords, "plan; floor"},
    {"LastSavedBy", &IKelProps::get_LastSavedBy, "A. Jones"},
    {"RevisionNumber", &IKelProps::get_RevisionNumber, "7"},
    {"HyperlinkBase", &IKelProps::get_HyperlinkBase, "http://example.com/"},
};

std::wstring wide(const char* text) {
    return std::wstring(text, text + strlen(text));
}

Bstr bstr(const std::string& text) {
    return Bstr(SysAllocString(wide(text.c_str()).c_str()));
}

// The getter's text, or nothing for a null BSTR.
std::optional<std::wstring> read(BSTR value) {
    Bstr owned(value);
    if (!owned) {
        return std::nullopt;
    }
    return std::wstring(owned.get(), SysStringLen(owned.get()));
}

class KelPropsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(module_.ready());
        ASSERT_EQ(module_.create_kel_props(props_.put()), S_OK);
        full_ = directory_.file("full.kel");
        ASSERT_TRUE(DrawingBuilder().block(every_property_block()).write(full_));
    }
    void TearDown() override {
        props_.reset();
        CoUninitialize();
    }

    HRESULT load(const std::string& path) {
        Bstr name = bstr(path);
        return props_->Load(name.get());
    }

    std::optional<std::wstring> text(TextGetter getter) {
        BSTR value = reinterpret_cast<BSTR>(1);
        EXPECT_EQ((props_.get()->*getter)(&value), S_OK);
        return read(value);
    }

    std::optional<std::wstring> custom(LONG index) {
        BSTR value = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(props_->get_Custom(index, &value), S_OK);
        return read(value);
    }

    void expect_empty() {
        for (const TextProperty& property : kTextProperties) {
            EXPECT_EQ(text(property.getter), std::nullopt) << property.name;
        }
        for (LONG i = -1; i <= 10; ++i) {
            EXPECT_EQ(custom(i), std::nullopt) << i;
        }
        double minutes = -1;
        EXPECT_EQ(props_->get_EditingTime(&minutes), S_OK);
        EXPECT_EQ(minutes, 0.0);
    }

    void expect_full() {
        for (const TextProperty& property : kTextProperties) {
            EXPECT_EQ(text(property.getter), wide(property.stored)) << property.name;
        }
        for (LONG i = 0; i < 10; ++i) {
            EXPECT_EQ(custom(i), L"custom " + std::to_wstring(i)) << i;
        }
        EXPECT_EQ(custom(-1), std::nullopt);
        EXPECT_EQ(custom(10), std::nullopt);
        EXPECT_EQ(custom(0x7FFFFFFF), std::nullopt);
        double minutes = 0;
        EXPECT_EQ(props_->get_EditingTime(&minutes), S_OK);
        EXPECT_EQ(minutes, 2160.0);
        DATE created = 0;
        EXPECT_EQ(props_->get_Created(&created), S_OK);
        EXPECT_EQ(created, 36526.5);  // 1 January 2000, 12:00
        DATE updated = 0;
        EXPECT_EQ(props_->get_LastUpdated(&updated), S_OK);
        EXPECT_EQ(updated, 36585.0);  // 29 February 2000
    }

    LoadedModule module_;
    ComPtr<IKelProps> props_;
    TempDirectory directory_;
    std::string full_;
};

TEST_F(KelPropsTest, NewObjectIsEmpty) {
    expect_empty();
}

TEST_F(KelPropsTest, LoadReadsEveryProperty) {
    ASSERT_EQ(load(full_), S_OK);
    expect_full();
}

TEST_F(KelPropsTest, EachLoadReplacesEverything) {
    ASSERT_EQ(load(full_), S_OK);
    EXPECT_EQ(load(directory_.file("missing.kel")), S_OK);
    expect_empty();

    ASSERT_EQ(load(full_), S_OK);
    EXPECT_EQ(props_->Load(nullptr), S_OK);
    expect_empty();

    ASSERT_EQ(load(full_), S_OK);
    const std::string partial = directory_.file("partial.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().author("Only me").end()).write(partial));
    EXPECT_EQ(load(partial), S_OK);
    EXPECT_EQ(text(&IKelProps::get_Author), L"Only me");
    EXPECT_EQ(text(&IKelProps::get_Title), std::nullopt);
    EXPECT_EQ(custom(0), std::nullopt);
}

TEST_F(KelPropsTest, PresentEmptyTextIsAnEmptyString) {
    const std::string path = directory_.file("empty title.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("").end()).write(path));
    ASSERT_EQ(load(path), S_OK);
    EXPECT_EQ(text(&IKelProps::get_Title), L"");
    EXPECT_EQ(text(&IKelProps::get_Subject), std::nullopt);
}

TEST_F(KelPropsTest, TextsPassThroughTheSystemCodePage) {
    // Stored as code page 1252 (record index 2), read back as the same characters.
    const std::string path = directory_.file("accents.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("Caf\xe9", 2).end()).write(path));
    ASSERT_EQ(load(path), S_OK);
    EXPECT_EQ(text(&IKelProps::get_Title), L"Caf\u00e9");

    // A path whose characters the code page lacks names some other, missing file.
    ASSERT_EQ(load(full_), S_OK);
    Bstr unrepresentable(SysAllocString(L"C:\\\u4e2d\u6587.kel"));
    EXPECT_EQ(props_->Load(unrepresentable.get()), S_OK);
    EXPECT_EQ(text(&IKelProps::get_Title), std::nullopt);
}

class KelPropsPathTest : public KelPropsTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(KelPropsPathTest, LoadReadsThePathWholeOrNotAtAll) {
    const PathCase& c = GetParam();
    const std::wstring path = c.length ? path_of_length(directory_.path(), c.length)
                                       : (directory_.path() / c.file_name).wstring();
    ASSERT_TRUE(c.length == 0 || path.size() == c.length);
    ASSERT_TRUE(DrawingBuilder().block(every_property_block()).write(std::filesystem::path(path)));
    if (c.length >= MAX_PATH) {
        const std::wstring cut = path.substr(0, MAX_PATH - 1);
        ASSERT_EQ(cut.find_last_of(L'\\'), path.find_last_of(L'\\'));  // beside the drawing
        ASSERT_TRUE(
            DrawingBuilder().block(Block().title("cut").end()).write(std::filesystem::path(cut)));
    }
    // An earlier drawing's values must not survive.
    const std::string previous = directory_.file("previous.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().author("Previous").end()).write(previous));
    ASSERT_EQ(load(previous), S_OK);

    Bstr name(SysAllocString((c.quoted ? L"\"" + path + L"\"" : path).c_str()));
    EXPECT_EQ(props_->Load(name.get()), S_OK);
    const std::optional<std::wstring> title = text(&IKelProps::get_Title);
    if (c.outcome == PathOutcome::kRead ||
        (c.outcome == PathOutcome::kWholeOrNothing && title.has_value())) {
        expect_full();
    } else {
        expect_empty();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KelPropsPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& param_info) {
                             return param_info.param.name;
                         });

TEST_F(KelPropsTest, AbsentDatesStillSucceed) {
    DATE date = 1234.0;
    EXPECT_EQ(props_->get_Created(&date), S_OK);
    EXPECT_EQ(props_->get_LastUpdated(&date), S_OK);
}

TEST_F(KelPropsTest, DatesThatDoNotConvertReadAsZero) {
    const std::string undated = directory_.file("undated.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("no dates").end()).write(undated));
    // The day after 31 December 9999 is beyond the platform's dates.
    const std::string beyond = directory_.file("beyond.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .block(Block().created(5373485.5).last_updated(5373485.5).end())
                    .write(beyond));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"NoDates", undated},
        {"MissingFile", directory_.file("missing.kel")},
        {"OutOfRange", beyond},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(c.path), S_OK);
        for (const auto getter : {&IKelProps::get_Created, &IKelProps::get_LastUpdated}) {
            DATE date = 12345.0;
            EXPECT_EQ((props_.get()->*getter)(&date), S_OK) << c.name;
            EXPECT_EQ(date, 0.0) << c.name;
        }
    }
}

TEST_F(KelPropsTest, NullOutputPointersAreRefused) {
    for (const TextProperty& property : kTextProperties) {
        EXPECT_EQ((props_.get()->*property.getter)(nullptr), E_POINTER) << property.name;
    }
    EXPECT_EQ(props_->get_Custom(0, nullptr), E_POINTER);
    EXPECT_EQ(props_->get_Custom(10, nullptr), E_POINTER);
    EXPECT_EQ(props_->get_EditingTime(nullptr), E_POINTER);
    EXPECT_EQ(props_->get_Created(nullptr), E_POINTER);
    EXPECT_EQ(props_->get_LastUpdated(nullptr), E_POINTER);
}

TEST_F(KelPropsTest, InterfaceMap) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(props_.query(dispatch), S_OK);
    EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(props_.get()));
    ComPtr<IObjectSafety> safety;
    EXPECT_EQ(props_.query(safety), S_OK);
    ComPtr<ISupportErrorInfo> error_info;
    EXPECT_EQ(props_.query(error_info), S_OK);
    const IID* missing[] = {&IID_IOleObject, &IID_IPersist, &IID_IPersistStreamInit,
                            &IID_IProvideClassInfo, &IID_IConnectionPointContainer};
    for (const IID* iid : missing) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(props_->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(KelPropsTest, SupportsErrorInfoForItsOwnInterfaceOnly) {
    ComPtr<ISupportErrorInfo> error_info;
    ASSERT_EQ(props_.query(error_info), S_OK);
    EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(IID_IKelProps), S_OK);
    EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(IID_IObjectSafety), S_FALSE);
    EXPECT_EQ(error_info->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
}

TEST_F(KelPropsTest, ObjectSafety) {
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(props_.query(safety), S_OK);
    DWORD supported = 9;
    DWORD enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);

    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 0u);

    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                INTERFACESAFE_FOR_UNTRUSTED_DATA),
              E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 1), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
    // One set of options for every interface.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IKelProps, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 1u);
    // Options outside the mask keep their state.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IKelProps, 0, 0), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 0u);

    supported = 9;
    enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleObject, &supported, &enabled),
              E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IOleObject, 1, 1), E_NOINTERFACE);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IOleObject, 2, 2), E_NOINTERFACE);
}

// Late binding reads the type library registered under the module's library identifier.
class KelPropsDispatchTest : public KelPropsTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        KelPropsTest::SetUp();
        ASSERT_EQ(props_.query(dispatch_), S_OK);
    }
    void TearDown() override {
        dispatch_.reset();
        KelPropsTest::TearDown();
    }

    DISPID id_of(const wchar_t* name) {
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK)
            << platform::testing::narrow(name);
        return id;
    }

    HRESULT invoke(DISPID id, WORD flags, VARIANT* arguments, UINT count,
                   platform::Variant& result) {
        DISPPARAMS params = {arguments, nullptr, count, 0};
        return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(),
                                 nullptr, nullptr);
    }

    HRESULT get(const wchar_t* name, platform::Variant& result) {
        return invoke(id_of(name), DISPATCH_PROPERTYGET, nullptr, 0, result);
    }

    platform::testing::ScratchClassesRoot scratch_;
    ComPtr<IDispatch> dispatch_;
};

TEST_F(KelPropsDispatchTest, FailsWithTheLoadingErrorUntilTheLibraryIsRegistered) {
    UINT count = 0;
    EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    ComPtr<ITypeLib> library;
    const HRESULT loading = LoadRegTypeLib(LIBID_kelinfo, 1, 0, LOCALE_NEUTRAL, library.put());
    ASSERT_TRUE(FAILED(loading));
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Title")};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), loading);
    platform::Variant result;
    EXPECT_EQ(invoke(2, DISPATCH_PROPERTYGET, nullptr, 0, result), loading);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), loading);

    // A failed load is not remembered.
    ASSERT_EQ(module_.register_server(), S_OK);
    EXPECT_EQ(id_of(L"Title"), 2);
    EXPECT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), S_OK);
    EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.put()), DISP_E_BADINDEX);
}

TEST_F(KelPropsDispatchTest, EveryMemberByName) {
    ASSERT_EQ(module_.register_server(), S_OK);
    const wchar_t* const members[] = {
        L"Load",        L"Title",       L"Subject",        L"Author",        L"Comments",
        L"Keywords",    L"LastSavedBy", L"RevisionNumber", L"HyperlinkBase", L"Custom",
        L"EditingTime", L"Created",     L"LastUpdated"};
    for (DISPID i = 0; i < 13; ++i) {
        EXPECT_EQ(id_of(members[i]), i + 1);
    }
    // Names are matched without regard to case, and parameters have their declared names.
    EXPECT_EQ(id_of(L"title"), 2);
    DISPID ids[2] = {};
    LPOLESTR custom_names[] = {const_cast<LPOLESTR>(L"Custom"), const_cast<LPOLESTR>(L"index")};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, custom_names, 2, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[1], 0);
    DISPID unknown = 0;
    LPOLESTR unknown_names[] = {const_cast<LPOLESTR>(L"Missing")};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, unknown_names, 1, LOCALE_USER_DEFAULT, &unknown),
              DISP_E_UNKNOWNNAME);

    platform::Variant path(wide(full_.c_str()).c_str());
    platform::Variant result;
    EXPECT_EQ(invoke(1, DISPATCH_METHOD, &path.get(), 1, result), S_OK);

    for (const TextProperty& property : kTextProperties) {
        SCOPED_TRACE(property.name);
        ASSERT_EQ(get(wide(property.name).c_str(), result), S_OK);
        ASSERT_EQ(V_VT(&result.get()), VT_BSTR);
        EXPECT_STREQ(V_BSTR(&result.get()), wide(property.stored).c_str());
    }
    VARIANT index;
    V_VT(&index) = VT_I4;
    V_I4(&index) = 9;
    ASSERT_EQ(invoke(10, DISPATCH_PROPERTYGET, &index, 1, result), S_OK);
    ASSERT_EQ(V_VT(&result.get()), VT_BSTR);
    EXPECT_STREQ(V_BSTR(&result.get()), L"custom 9");
    V_I4(&index) = 10;
    ASSERT_EQ(invoke(10, DISPATCH_PROPERTYGET, &index, 1, result), S_OK);
    ASSERT_EQ(V_VT(&result.get()), VT_BSTR);
    // Wine's Invoke turns the null string into an empty one; either reads as "".
    EXPECT_EQ(SysStringLen(V_BSTR(&result.get())), 0u);

    ASSERT_EQ(get(L"EditingTime", result), S_OK);
    ASSERT_EQ(V_VT(&result.get()), VT_R8);
    EXPECT_EQ(V_R8(&result.get()), 2160.0);
    ASSERT_EQ(get(L"Created", result), S_OK);
    ASSERT_EQ(V_VT(&result.get()), VT_DATE);
    EXPECT_EQ(V_DATE(&result.get()), 36526.5);
    ASSERT_EQ(get(L"LastUpdated", result), S_OK);
    ASSERT_EQ(V_VT(&result.get()), VT_DATE);
    EXPECT_EQ(V_DATE(&result.get()), 36585.0);

    // Read-only: there is no put.
    platform::Variant value(L"x");
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value.get(), &named, 1, 1};
    EXPECT_TRUE(FAILED(dispatch_->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                         &params, nullptr, nullptr, nullptr)));
    EXPECT_EQ(dispatch_->Invoke(2, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                &params, result.put(), nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

}  // namespace
