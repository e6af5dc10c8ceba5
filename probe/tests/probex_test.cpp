// probex.dll under Wine: a private copy in a directory with a long name, its registration in a
// scratch HKEY_CLASSES_ROOT, LxProbex by its interface table and by name.
#include <windows.h>
#include <objsafe.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "expected_identifiers.h"
#include "platform/handles.h"
#include "platform/testing/handles.h"
#include "platform/testing/registry_scratch.h"
#include "platform/testing/server_module.h"
#include "platform/testing/version_block.h"
#include "probex.h"
#include "tessary_version.h"

namespace {

using platform::ComPtr;
using platform::testing::export_of;
using platform::testing::guid_text;
using platform::testing::narrow;
using platform::testing::version_string;

// A copy of the probex.dll that lies beside the test program, loaded from a directory of its own.
class ProbexCopy : public platform::testing::ServerCopy {
  public:
    ProbexCopy() : ServerCopy(L"probex.dll", L"Tessary probex test") {}

    // Any entry point without arguments; E_NOTIMPL when the module exports none by that name.
    HRESULT call(const char* entry_point) const {
        const auto function = export_of<HRESULT(WINAPI*)()>(handle(), entry_point);
        return function ? function() : E_NOTIMPL;
    }
    // A new LxProbex, queried for `iid`.
    using ServerCopy::create;
    HRESULT create(REFIID iid, void** out) const { return create(CLSID_LxProbex, iid, out); }
};

class ProbexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(probex_.ready());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(probex_.create(IID_ILxProbex, probe_.put_void()), S_OK);
    }
    void TearDown() override {
        probe_.reset();
        CoUninitialize();
    }

    std::string class_tree() const {
        return scratch_.dump((L"CLSID\\" + std::wstring(kClassIdText)).c_str());
    }

    platform::testing::ScratchClassesRoot scratch_;
    ProbexCopy probex_;
    ComPtr<ILxProbex> probe_;
};

TEST_F(ProbexTest, IdentifiersMatchTheirSingleSource) {
    EXPECT_EQ(guid_text(CLSID_LxProbex), kClassIdText);
    EXPECT_EQ(guid_text(IID_ILxProbex), kInterfaceIdText);
    EXPECT_EQ(guid_text(LIBID_PROBEXLib), kLibraryIdText);
}

TEST_F(ProbexTest, IsLumexPresentLooksForTheClassKeyOnly) {
    EXPECT_EQ(probe_->IsLumexPresent(nullptr), E_POINTER);
    LONG present = -7;
    EXPECT_EQ(probe_->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 0);
    platform::RegKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex", key.put()), ERROR_SUCCESS);
    EXPECT_EQ(probe_->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 0);
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", key.put()), ERROR_SUCCESS);
    EXPECT_EQ(probe_->IsLumexPresent(&present), S_OK);
    EXPECT_EQ(present, 1);
}

TEST_F(ProbexTest, InstallTessaryDoesNothing) {
    const std::string before = scratch_.dump();
    const platform::testing::Bstr empty(SysAllocString(L""));
    const platform::testing::Bstr missing(SysAllocString(L"C:\\no such directory\\at all"));
    EXPECT_EQ(probe_->InstallTessary(empty.get()), S_OK);
    EXPECT_EQ(probe_->InstallTessary(nullptr), S_OK);
    EXPECT_EQ(probe_->InstallTessary(missing.get()), S_OK);
    EXPECT_EQ(GetFileAttributesW(missing.get()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(scratch_.dump(), before);
}

TEST_F(ProbexTest, RegistersItsClassProgIdsAndTypeLibrary) {
    ASSERT_EQ(probex_.call("DllRegisterServer"), S_OK);
    const std::string id = narrow(kClassIdText);
    EXPECT_EQ(scratch_.dump(L"Probex.LxProbex.1"),
              "Probex.LxProbex.1\nProbex.LxProbex.1:@=LxProbex Class\n"
              "Probex.LxProbex.1\\CLSID\nProbex.LxProbex.1\\CLSID:@=" +
                  id + "\n");
    EXPECT_EQ(scratch_.dump(L"Probex.LxProbex"),
              "Probex.LxProbex\nProbex.LxProbex:@=LxProbex Class\n"
              "Probex.LxProbex\\CLSID\nProbex.LxProbex\\CLSID:@=" +
                  id + "\nProbex.LxProbex\\CurVer\nProbex.LxProbex\\CurVer:@=Probex.LxProbex.1\n");
    const std::string key = "CLSID\\" + id;
    const std::string expected_tree =
        key + "\n" + key + ":@=LxProbex Class\n" + key + "\\InprocServer32\n" + key +
        "\\InprocServer32:@=" + narrow(probex_.short_path().c_str()) + "\n" + key +
        "\\InprocServer32:ThreadingModel=Apartment\n" + key + "\\ProgID\n" + key +
        "\\ProgID:@=Probex.LxProbex.1\n" + key + "\\Programmable\n" + key + "\\TypeLib\n" + key +
        "\\TypeLib:@=" + narrow(kLibraryIdText) + "\n" + key + "\\VersionIndependentProgID\n" +
        key + "\\VersionIndependentProgID:@=Probex.LxProbex\n";
    EXPECT_EQ(class_tree(), expected_tree);
    const std::string library =
        scratch_.dump((L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str());
    EXPECT_NE(library.find("\\1.0:@=Probex 1.0 Type Library\n"), std::string::npos) << library;

    // Registering again leaves one tree: what was below the class key is replaced.
    platform::RegKey stale;
    ASSERT_EQ(
        RegCreateKeyW(HKEY_CLASSES_ROOT,
                      (L"CLSID\\" + std::wstring(kClassIdText) + L"\\Stale").c_str(), stale.put()),
        ERROR_SUCCESS);
    stale.reset();
    ASSERT_EQ(probex_.call("DllRegisterServer"), S_OK);
    EXPECT_EQ(class_tree(), expected_tree);
}

TEST_F(ProbexTest, UnregisteringRemovesTheClassAndTheTypeLibrary) {
    EXPECT_EQ(probex_.call("DllUnregisterServer"), S_OK);  // never registered
    ASSERT_EQ(probex_.call("DllRegisterServer"), S_OK);
    ASSERT_EQ(probex_.call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(scratch_.dump(L"Probex.LxProbex.1"), "");
    EXPECT_EQ(scratch_.dump(L"Probex.LxProbex"), "");
    EXPECT_EQ(class_tree(), "");
    EXPECT_EQ(scratch_.dump(L"CLSID"), "CLSID\n");
    EXPECT_EQ(scratch_.dump((L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str()), "");
    EXPECT_EQ(scratch_.dump((L"Interface\\" + std::wstring(kInterfaceIdText)).c_str()), "");
}

TEST_F(ProbexTest, AnswersByNameOnceTheTypeLibraryIsRegistered) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(probe_.query(dispatch), S_OK);
    EXPECT_EQ(static_cast<IDispatch*>(probe_.get()), dispatch.get());
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"IsLumexPresent");
    EXPECT_TRUE(FAILED(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)));

    ASSERT_EQ(probex_.call("DllRegisterServer"), S_OK);
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 1);
    LPOLESTR install = const_cast<LPOLESTR>(L"InstallTessary");
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &install, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 2);

    platform::RegKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", key.put()), ERROR_SUCCESS);
    DISPPARAMS none = {};
    platform::Variant result;
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                               result.put(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.get().vt, VT_I4);
    EXPECT_EQ(result.get().lVal, 1);  // the integer, not VARIANT_TRUE
}

TEST_F(ProbexTest, IsSafeForUntrustedCallersOnly) {
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(probe_.query(safety), S_OK);
    DWORD supported = 0;
    DWORD enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
    EXPECT_EQ(enabled, 0u);
}

TEST_F(ProbexTest, ServesOnlyItsOwnClass) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(probex_.get_class_object(IID_ILxProbex, IID_IClassFactory, factory.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory.get(), nullptr);
    EXPECT_EQ(probex_.call("DllCanUnloadNow"), S_FALSE);  // probe_ is alive
    probe_.reset();
    EXPECT_EQ(probex_.call("DllCanUnloadNow"), S_OK);
}

TEST_F(ProbexTest, CarriesItsNameResourcesAndVersionBlock) {
    const auto* base = reinterpret_cast<const BYTE*>(probex_.handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "Probex.DLL");
    std::set<std::string> names;
    const auto* name_table = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + name_table[i]));
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                            "DllRegisterServer", "DllUnregisterServer"}));
    EXPECT_NE(FindResourceW(probex_.handle(), MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
    EXPECT_NE(FindResourceW(probex_.handle(), MAKEINTRESOURCEW(101), L"REGISTRY"), nullptr);
    char name[16] = {};
    EXPECT_GT(LoadStringA(probex_.handle(), 100, name, sizeof name), 0);
    EXPECT_STREQ(name, "Probex");
    EXPECT_EQ(version_string(probex_.path(), "FileDescription"),
              "Tessary probe object for scripts");
    EXPECT_EQ(version_string(probex_.path(), "FileVersion"), TESSARY_VERSION_TEXT);
    EXPECT_EQ(version_string(probex_.path(), "InternalName"), "Probex");
    EXPECT_EQ(version_string(probex_.path(), "OriginalFilename"), "Probex.DLL");
    EXPECT_EQ(version_string(probex_.path(), "ProductName"), "Tessary");
    EXPECT_EQ(version_string(probex_.path(), "OLESelfRegister"), "");
}

}  // namespace
