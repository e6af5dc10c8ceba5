// Registration of the whole product through TessaryMenu.dll, its sibling step and the automation
// methods, in a scratch HKEY_CLASSES_ROOT (the siblings, loaded into this process, write there
// too). The keys are read back exactly: what must exist and what must not.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_identifiers.h"
#include "import_hook.h"
#include "install_layout.h"
#include "platform/handles.h"
#include "platform/testing/architecture.h"
#include "platform/testing/registry_scratch.h"

namespace {

using platform::ComPtr;
using platform::testing::narrow;

const wchar_t kApproved[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions\\Approved";
const wchar_t kHandlers[] = L"Directory\\Shellex\\ContextMenuHandlers";

class RegistrationFixture : public ::testing::Test {
  protected:
    explicit RegistrationFixture(const LayoutOptions& options) : layout_(options) {}

    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(layout_.ready());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    std::string dump(const std::wstring& key) const { return scratch_.dump(key.c_str()); }
    std::string class_key() const { return "CLSID\\" + narrow(kMenuClassIdText); }

    std::string expected_own_keys() const {
        const std::string id = narrow(kMenuClassIdText);
        const std::string key = class_key();
        return key + "\n" + key + ":@=Tessary_Menu Class\n" +  //
               key + "\\InprocServer32\n" +                    //
               key + "\\InprocServer32:@=" + ansi(layout_.short_module_path()) + "\n" + key +
               "\\InprocServer32:ThreadingModel=Apartment\n" +  //
               key + "\\ProgID\n" + key + "\\ProgID:@=TessaryMenu.Tessary_Menu.1\n" + key +
               "\\Programmable\n" +  //
               key + "\\TypeLib\n" + key + "\\TypeLib:@=" + narrow(kLibraryIdText) + "\n" + key +
               "\\VersionIndependentProgID\n" +  //
               key + "\\VersionIndependentProgID:@=TessaryMenu.Tessary_Menu\n";
    }

    std::string expected_shell_key(const wchar_t* parent) const {
        const std::string key = narrow(parent) + "\\Tessary_Menu";
        return key + "\n" + key + ":@=" + narrow(kMenuClassIdText) + "\n";
    }

    std::string shell_key(const wchar_t* parent) const {
        return dump(std::wstring(parent) + L"\\Tessary_Menu");
    }

    void expect_own_registration() const {
        const std::string id = narrow(kMenuClassIdText);
        EXPECT_EQ(dump(L"TessaryMenu.Tessary_Menu.1"),
                  "TessaryMenu.Tessary_Menu.1\n"
                  "TessaryMenu.Tessary_Menu.1:@=Tessary_Menu Class\n"
                  "TessaryMenu.Tessary_Menu.1\\CLSID\n"
                  "TessaryMenu.Tessary_Menu.1\\CLSID:@=" +
                      id + "\n");
        EXPECT_EQ(dump(L"TessaryMenu.Tessary_Menu"),
                  "TessaryMenu.Tessary_Menu\n"
                  "TessaryMenu.Tessary_Menu:@=Tessary_Menu Class\n"
                  "TessaryMenu.Tessary_Menu\\CLSID\n"
                  "TessaryMenu.Tessary_Menu\\CLSID:@=" +
                      id +
                      "\n"
                      "TessaryMenu.Tessary_Menu\\CurVer\n"
                      "TessaryMenu.Tessary_Menu\\CurVer:@=TessaryMenu.Tessary_Menu.1\n");
        EXPECT_EQ(dump(L"CLSID\\" + std::wstring(kMenuClassIdText)), expected_own_keys());
        EXPECT_EQ(shell_key(kHandlers), expected_shell_key(kHandlers));
        EXPECT_EQ(shell_key(kApproved), expected_shell_key(kApproved));
        const std::string library = "TypeLib\\" + narrow(kLibraryIdText) + "\\1.0";
        const std::string library_dump = dump(L"TypeLib\\" + std::wstring(kLibraryIdText));
        EXPECT_NE(library_dump.find(library + ":@=TessaryMenu 1.0 Type Library\n"),
                  std::string::npos)
            << library_dump;
        EXPECT_NE(library_dump.find(library + "\\0\\" + platform::testing::kTypeLibraryPlatformKey +
                                    ":@=" + ansi(layout_.module_path()) + "\n"),
                  std::string::npos)
            << library_dump;
        const std::string interface_dump =
            dump(L"Interface\\" + std::wstring(kMenuInterfaceIdText));
        EXPECT_NE(interface_dump.find(":@=ITessary_Menu\n"), std::string::npos) << interface_dump;
    }

    void expect_no_own_registration() const {
        EXPECT_EQ(dump(L"TessaryMenu.Tessary_Menu.1"), "");
        EXPECT_EQ(dump(L"TessaryMenu.Tessary_Menu"), "");
        EXPECT_EQ(dump(L"CLSID\\" + std::wstring(kMenuClassIdText)), "");
        EXPECT_EQ(shell_key(kHandlers), "");
        EXPECT_EQ(shell_key(kApproved), "");
        EXPECT_EQ(dump(L"TypeLib\\" + std::wstring(kLibraryIdText)), "");
        EXPECT_EQ(dump(L"Interface\\" + std::wstring(kMenuInterfaceIdText)), "");
    }

    ComPtr<ITessary_Menu> menu() const {
        ComPtr<ITessary_Menu> result;
        EXPECT_EQ(layout_.create_menu(IID_ITessary_Menu, result.put_void()), S_OK);
        return result;
    }

    platform::testing::ScratchClassesRoot scratch_;
    InstallLayout layout_;
};

class ProductRegistrationTest : public RegistrationFixture {
  protected:
    ProductRegistrationTest()
        : RegistrationFixture(LayoutOptions{Sibling::kReal, Sibling::kReal, false}) {}
};

TEST_F(ProductRegistrationTest, RegistersTheMenuTheShellKeysAndBothSiblings) {
    ASSERT_EQ(layout_.register_server(), S_OK);
    expect_own_registration();
    const std::string short_directory = ansi(layout_.short_directory());
    const std::string probex = "CLSID\\" + narrow(kProbexClassIdText) + "\\InprocServer32";
    EXPECT_NE(dump(L"CLSID\\" + std::wstring(kProbexClassIdText))
                  .find(probex + ":@=" + short_directory + "\\probex.dll\n"),
              std::string::npos);
    const std::string kelinfo = "CLSID\\" + narrow(kKelPropsClassIdText) + "\\InprocServer32";
    EXPECT_NE(dump(L"CLSID\\" + std::wstring(kKelPropsClassIdText))
                  .find(kelinfo + ":@=" + short_directory + "\\kelinfo.dll\n"),
              std::string::npos);
    EXPECT_NE(dump(L"Probex.LxProbex"), "");
    EXPECT_NE(dump(L"kelinfo.KelProps"), "");
    // The machine-wide approval list (with a blank in its name) is not touched.
    EXPECT_EQ(dump(L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions"), "");
}

TEST_F(ProductRegistrationTest, UnregistersTheWholeProductAndKeepsTheSharedParents) {
    ASSERT_EQ(layout_.register_server(), S_OK);
    ASSERT_EQ(layout_.unregister_server(), S_OK);
    expect_no_own_registration();
    EXPECT_EQ(dump(L"CLSID\\" + std::wstring(kProbexClassIdText)), "");
    EXPECT_EQ(dump(L"TypeLib\\" + std::wstring(kProbexLibraryIdText)), "");
    EXPECT_EQ(dump(L"Probex.LxProbex"), "");
    EXPECT_EQ(dump(L"CLSID\\" + std::wstring(kKelPropsClassIdText)), "");
    EXPECT_EQ(dump(L"kelinfo.KelProps"), "");
    EXPECT_EQ(dump(L"CLSID"), "CLSID\n");
    EXPECT_EQ(dump(kHandlers), narrow(kHandlers) + "\n");
    EXPECT_EQ(dump(kApproved), narrow(kApproved) + "\n");
    // Again, with everything already gone: the siblings cannot be found any more.
    EXPECT_EQ(layout_.unregister_server(), S_OK);
}

// The whole product for the current user alone (DllInstall with "user", as regsvr32 /n /i:user
// calls it): below HKCU\Software\Classes every key and value that DllRegisterServer writes below
// the machine's classes, the siblings' too, and none of them in the machine's; removed again by
// DllInstall(FALSE, "user"). Any other command line is refused before anything is written.
TEST_F(ProductRegistrationTest, RegistersForTheUserAloneWhatItRegistersForTheMachine) {
    using Install = HRESULT(WINAPI*)(BOOL, PCWSTR);
    const auto install = reinterpret_cast<Install>(
        reinterpret_cast<void*>(GetProcAddress(layout_.handle(), "DllInstall")));
    ASSERT_NE(install, nullptr);
    const std::wstring keys[] = {
        L"CLSID\\" + std::wstring(kMenuClassIdText),
        L"TessaryMenu.Tessary_Menu",
        L"TessaryMenu.Tessary_Menu.1",
        std::wstring(kHandlers) + L"\\Tessary_Menu",
        std::wstring(kApproved) + L"\\Tessary_Menu",
        L"CLSID\\" + std::wstring(kProbexClassIdText),
        L"Probex.LxProbex",
        L"CLSID\\" + std::wstring(kKelPropsClassIdText),
        L"kelinfo.KelProps",
    };
    ASSERT_EQ(layout_.register_server(), S_OK);
    std::vector<std::string> machine;
    for (const std::wstring& key : keys) {
        machine.push_back(dump(key));
        EXPECT_NE(machine.back(), "") << narrow(key.c_str());
    }
    ASSERT_EQ(layout_.unregister_server(), S_OK);

    platform::testing::ScratchCurrentUser user;
    ASSERT_TRUE(user.ready());
    EXPECT_EQ(install(TRUE, L"machine"), E_INVALIDARG);
    EXPECT_EQ(user.dump(), "");
    ASSERT_EQ(install(TRUE, L"User"), S_OK);
    platform::RegKey classes;
    ASSERT_EQ(RegOpenKeyExW(user.key(), L"Software\\Classes", 0, KEY_READ, classes.put()),
              ERROR_SUCCESS);
    for (size_t i = 0; i < machine.size(); ++i) {
        SCOPED_TRACE(narrow(keys[i].c_str()));
        EXPECT_EQ(platform::testing::dump_registry(classes.get(), keys[i].c_str()), machine[i]);
        EXPECT_EQ(dump(keys[i]), "");
    }
    ASSERT_EQ(install(FALSE, L"user"), S_OK);
    for (const std::wstring& key : keys) {
        EXPECT_EQ(platform::testing::dump_registry(classes.get(), key.c_str()), "")
            << narrow(key.c_str());
    }
}

// Sibling results and what DllRegisterServer makes of them.
struct SiblingCase {
    const char* name;
    Sibling probex;
    HRESULT probex_result;
    Sibling kelinfo;
    HRESULT kelinfo_result;
    HRESULT expected;
    const char* calls;
};

class SiblingRegistrationTest : public RegistrationFixture,
                                public ::testing::WithParamInterface<SiblingCase> {
  protected:
    SiblingRegistrationTest()
        : RegistrationFixture(LayoutOptions{GetParam().probex, GetParam().kelinfo, false}) {}
};

TEST_P(SiblingRegistrationTest, FoldsTheSiblingResults) {
    const SiblingCase& c = GetParam();
    ASSERT_TRUE(layout_.set_sibling_result(L"probex.dll", "DllRegisterServer", c.probex_result));
    ASSERT_TRUE(layout_.set_sibling_result(L"kelinfo.dll", "DllRegisterServer", c.kelinfo_result));
    EXPECT_EQ(layout_.register_server(), c.expected);
    EXPECT_EQ(layout_.sibling_calls(), c.calls);
    expect_own_registration();  // nothing is rolled back
}

constexpr HRESULT kSomeSuccess = 0x0004ABCD;

INSTANTIATE_TEST_SUITE_P(
    Registration, SiblingRegistrationTest,
    ::testing::Values(
        SiblingCase{"BothSucceed", Sibling::kFake, S_OK, Sibling::kFake, S_OK, S_OK,
                    "probex.dll DllRegisterServer\nkelinfo.dll DllRegisterServer\n"},
        SiblingCase{"ProbexAbsent", Sibling::kAbsent, S_OK, Sibling::kFake, S_OK, E_NOTIMPL, ""},
        SiblingCase{"ProbexWithoutEntryPoint", Sibling::kWithoutEntryPoints, S_OK, Sibling::kFake,
                    S_OK, E_NOTIMPL, ""},
        SiblingCase{"KelinfoAbsent", Sibling::kFake, S_OK, Sibling::kAbsent, S_OK, E_NOTIMPL,
                    "probex.dll DllRegisterServer\n"},
        SiblingCase{"KelinfoFails", Sibling::kFake, S_OK, Sibling::kFake, E_FAIL,
                    static_cast<HRESULT>(0x80074005),
                    "probex.dll DllRegisterServer\nkelinfo.dll DllRegisterServer\n"},
        SiblingCase{"ProbexReturnsSFalse", Sibling::kFake, S_FALSE, Sibling::kFake, S_OK,
                    static_cast<HRESULT>(0x80070001), "probex.dll DllRegisterServer\n"},
        SiblingCase{"KelinfoReturnsAnotherSuccessCode", Sibling::kFake, S_OK, Sibling::kFake,
                    kSomeSuccess, static_cast<HRESULT>(0x8007ABCD),
                    "probex.dll DllRegisterServer\nkelinfo.dll DllRegisterServer\n"}),
    [](const ::testing::TestParamInfo<SiblingCase>& param_info) { return param_info.param.name; });

class SiblingUnregistrationTest : public RegistrationFixture,
                                  public ::testing::WithParamInterface<SiblingCase> {
  protected:
    SiblingUnregistrationTest()
        : RegistrationFixture(LayoutOptions{GetParam().probex, GetParam().kelinfo, false}) {}
};

TEST_P(SiblingUnregistrationTest, StopsAtAFailingSiblingAndStillRemovesItsOwnKeys) {
    const SiblingCase& c = GetParam();
    ASSERT_TRUE(layout_.enter_module_path());
    ASSERT_EQ(menu()->RegMenu(), S_OK);  // own registration only
    ASSERT_TRUE(layout_.set_sibling_result(L"probex.dll", "DllUnregisterServer", c.probex_result));
    ASSERT_TRUE(
        layout_.set_sibling_result(L"kelinfo.dll", "DllUnregisterServer", c.kelinfo_result));
    EXPECT_EQ(layout_.unregister_server(), S_OK);
    EXPECT_EQ(layout_.sibling_calls(), c.calls);
    expect_no_own_registration();
}

INSTANTIATE_TEST_SUITE_P(
    Registration, SiblingUnregistrationTest,
    ::testing::Values(
        SiblingCase{"BothSucceed", Sibling::kFake, S_OK, Sibling::kFake, S_OK, S_OK,
                    "probex.dll DllUnregisterServer\nkelinfo.dll DllUnregisterServer\n"},
        SiblingCase{"ProbexAbsent", Sibling::kAbsent, S_OK, Sibling::kFake, S_OK, S_OK, ""},
        SiblingCase{"ProbexFails", Sibling::kFake, E_FAIL, Sibling::kFake, S_OK, S_OK,
                    "probex.dll DllUnregisterServer\n"}),
    [](const ::testing::TestParamInfo<SiblingCase>& param_info) { return param_info.param.name; });

class MenuMethodsTest : public RegistrationFixture {
  protected:
    MenuMethodsTest() : RegistrationFixture(LayoutOptions{Sibling::kFake, Sibling::kFake, false}) {}
};

TEST_F(MenuMethodsTest, RegMenuRegistersOnlyTheModuleItself) {
    ASSERT_EQ(menu()->RegMenu(), S_OK);
    expect_own_registration();
    EXPECT_EQ(layout_.sibling_calls(), "");
}

TEST_F(MenuMethodsTest, UnregMenuRemovesOnlyTheShellKeysAndRegMenuBringsThemBack) {
    ComPtr<ITessary_Menu> object = menu();
    ASSERT_EQ(object->RegMenu(), S_OK);
    const std::string class_before = dump(L"CLSID\\" + std::wstring(kMenuClassIdText));
    EXPECT_EQ(object->UnregMenu(), S_OK);
    EXPECT_EQ(shell_key(kHandlers), "");
    EXPECT_EQ(shell_key(kApproved), "");
    EXPECT_EQ(dump(kHandlers), narrow(kHandlers) + "\n");
    EXPECT_EQ(dump(kApproved), narrow(kApproved) + "\n");
    EXPECT_EQ(dump(L"CLSID\\" + std::wstring(kMenuClassIdText)), class_before);
    EXPECT_NE(dump(L"TessaryMenu.Tessary_Menu"), "");
    EXPECT_EQ(object->UnregMenu(), S_OK);  // both already gone, both parents still there

    EXPECT_EQ(object->RegMenu(), S_OK);
    expect_own_registration();
}

TEST_F(MenuMethodsTest, UnregMenuReportsAMissingParentAsARegistryError) {
    ComPtr<ITessary_Menu> object = menu();
    ASSERT_EQ(object->RegMenu(), S_OK);
    ASSERT_EQ(
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kApproved) + L"\\Tessary_Menu").c_str()),
        ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, kApproved), ERROR_SUCCESS);
    EXPECT_EQ(object->UnregMenu(), static_cast<HRESULT>(0x80070002));
    EXPECT_EQ(shell_key(kHandlers), expected_shell_key(kHandlers));  // nothing deleted

    ASSERT_EQ(object->RegMenu(), S_OK);
    ASSERT_EQ(
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kHandlers) + L"\\Tessary_Menu").c_str()),
        ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, kHandlers), ERROR_SUCCESS);
    EXPECT_EQ(object->UnregMenu(), static_cast<HRESULT>(0x80070002));
    EXPECT_EQ(shell_key(kApproved), "");  // the first deletion stands
}

TEST_F(MenuMethodsTest, IsLumexPresentReportsTheClassKeyOnly) {
    ComPtr<ITessary_Menu> object = menu();
    EXPECT_EQ(object->IsLumexPresent(nullptr), E_POINTER);
    LONG present = -5;
    EXPECT_EQ(object->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 0);

    platform::RegKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex", key.put()), ERROR_SUCCESS);
    EXPECT_EQ(object->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 0);
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", key.put()), ERROR_SUCCESS);
    EXPECT_EQ(object->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 1);  // even with no class identifier in it
}

TEST_F(MenuMethodsTest, AnswersByNameThroughTheRegisteredTypeLibrary) {
    ASSERT_EQ(menu()->RegMenu(), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(layout_.create_menu(IID_IDispatch, dispatch.put_void()), S_OK);
    const wchar_t* names[] = {L"RegMenu", L"UnregMenu", L"IsLumexPresent"};
    for (DISPID expected = 1; expected <= 3; ++expected) {
        DISPID id = 0;
        LPOLESTR name = const_cast<LPOLESTR>(names[expected - 1]);
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, expected);
    }
    platform::RegKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", key.put()), ERROR_SUCCESS);
    DISPPARAMS none = {};
    platform::Variant result;
    EXPECT_EQ(dispatch->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                               result.put(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().vt, VT_I4);
    EXPECT_EQ(result.get().lVal, 1);  // the integer 1, not VARIANT_TRUE
}

TEST_F(MenuMethodsTest, AnOverlongSiblingPathIsRefusedWithoutLoadingAnything) {
    // A registered module path whose directory leaves no room for "\probex.dll".
    std::wstring directory = L"C:\\";
    directory += std::wstring(MAX_PATH - 11 - directory.size(), L'l');
    const std::wstring value = directory + L"\\T.dll";
    ASSERT_EQ(
        RegSetValueW(HKEY_CLASSES_ROOT,
                     (L"CLSID\\" + std::wstring(kMenuClassIdText) + L"\\InprocServer32").c_str(),
                     REG_SZ, value.c_str(), 0),
        ERROR_SUCCESS);
    FileCallRecorder recorder(layout_.handle());
    ASSERT_TRUE(recorder.loads_recorded());
    EXPECT_EQ(layout_.unregister_server(), S_OK);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(layout_.sibling_calls(), "");
}

// Install directories where "\\probex.dll" (11) and "\\kelinfo.dll" (12) make paths of 259 and 260
// characters. The registered path is altered to one with a short file name, as only such a
// value leaves room for that much directory.
struct SiblingPathCase {
    const char* name;
    size_t directory_length;
    int loaded;  // how many siblings, in list order, are loaded and called
};

class SiblingPathTest : public RegistrationFixture,
                        public ::testing::WithParamInterface<SiblingPathCase> {
  protected:
    SiblingPathTest() : RegistrationFixture(LayoutOptions{Sibling::kFake, Sibling::kFake, false}) {}
    ScratchDirectory install_{L"sibling paths"};
};

TEST_P(SiblingPathTest, LoadsASiblingOnlyWhenItsWholePathFits) {
    const SiblingPathCase& c = GetParam();
    ASSERT_TRUE(install_.ready());
    std::wstring directory = install_.path() + L"\\";
    directory += std::wstring(c.directory_length - directory.size(), L's');
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    const wchar_t* const names[] = {L"\\probex.dll", L"\\kelinfo.dll"};
    for (const wchar_t* name : names) {
        ASSERT_TRUE(CopyFileW((program_directory() + L"\\fake_sibling.dll").c_str(),
                              (directory + name).c_str(), TRUE));
    }
    const std::wstring value = directory + L"\\T.dll";
    ASSERT_EQ(
        RegSetValueW(HKEY_CLASSES_ROOT,
                     (L"CLSID\\" + std::wstring(kMenuClassIdText) + L"\\InprocServer32").c_str(),
                     REG_SZ, value.c_str(), 0),
        ERROR_SUCCESS);

    FileCallRecorder recorder(layout_.handle());
    ASSERT_TRUE(recorder.loads_recorded());
    // Unregistration runs the sibling step before it removes the registered path.
    EXPECT_EQ(layout_.unregister_server(), S_OK);
    std::vector<std::string> loads;
    std::string calls;
    for (int i = 0; i < c.loaded; ++i) {
        loads.push_back("load " + ansi(directory + names[i]));
        calls += ansi(names[i] + 1) + " DllUnregisterServer\n";
    }
    EXPECT_EQ(recorder.calls(), loads);
    EXPECT_EQ(file_contents(directory + L"\\calls.txt"), calls.empty() ? "<missing>" : calls);
}

INSTANTIATE_TEST_SUITE_P(Registration, SiblingPathTest,
                         ::testing::Values(SiblingPathCase{"BothOf259OrLess", MAX_PATH - 1 - 12, 2},
                                           SiblingPathCase{"Kelinfo260", MAX_PATH - 12, 1},
                                           SiblingPathCase{"Probex260", MAX_PATH - 11, 0}),
                         [](const ::testing::TestParamInfo<SiblingPathCase>& param_info) {
                             return param_info.param.name;
                         });

TEST_F(MenuMethodsTest, AnswersOnlyItsOwnClass) {
    ComPtr<IClassFactory> factory;
    CLSID other = {};
    ASSERT_EQ(IIDFromString(const_cast<LPOLESTR>(kProbexClassIdText), &other), S_OK);
    EXPECT_EQ(layout_.get_class_object(other, IID_IClassFactory, factory.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory.get(), nullptr);
}

}  // namespace
