#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expected_identifiers.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/aggregating_outer.h"
#include "platform/testing/architecture.h"
#include "platform/testing/handles.h"
#include "platform/testing/registry_scratch.h"
#include "tessary_version.h"

namespace {

using platform::ComPtr;

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module_.ready());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    ComPtr<IClassFactory> factory() const {
        ComPtr<IClassFactory> result;
        EXPECT_EQ(module_.get_class_object(CLSID_KelProps, IID_IClassFactory, result.put_void()),
                  S_OK);
        return result;
    }

    LoadedModule module_;
};

using Outer = platform::testing::AggregatingOuter;

TEST_F(ModuleTest, IdentifiersMatchTheirSingleSource) {
    EXPECT_EQ(guid_text(CLSID_KelProps), kKelPropsClassIdText);
    EXPECT_EQ(guid_text(IID_IKelProps), kKelPropsInterfaceIdText);
    EXPECT_EQ(guid_text(LIBID_kelinfo), kLibraryIdText);
    EXPECT_EQ(guid_text(CLSID_KelPreview), kKelPreviewClassIdText);
    EXPECT_EQ(guid_text(IID_IKelPreview), kKelPreviewInterfaceIdText);
}

TEST_F(ModuleTest, ExportsTheEntryPointsByNameOnly) {
    const auto* base = reinterpret_cast<const BYTE*>(module_.handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "kelinfo.dll");
    EXPECT_EQ(exports->NumberOfFunctions, 5u);
    std::set<std::string> names;
    const auto* name_table = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + name_table[i]));
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                            "DllRegisterServer", "DllUnregisterServer"}));
}

TEST_F(ModuleTest, GetClassObjectErrors) {
    const CLSID unknown = {
        0x1F0E2D3C, 0x4B5A, 0x4968, {0x87, 0x76, 0x65, 0x54, 0x43, 0x32, 0x21, 0x10}};
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(module_.get_class_object(unknown, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module_.get_class_object(CLSID_KelProps, IID_IClassFactory, nullptr), E_POINTER);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(module_.get_class_object(CLSID_KelProps, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(ModuleTest, OneClassObjectPerClass) {
    ComPtr<IClassFactory> first = factory();
    ComPtr<IUnknown> second;
    ASSERT_EQ(module_.get_class_object(CLSID_KelProps, IID_IUnknown, second.put_void()), S_OK);
    ComPtr<IUnknown> first_identity;
    ASSERT_EQ(first.query(first_identity), S_OK);
    EXPECT_EQ(first_identity.get(), second.get());
}

TEST_F(ModuleTest, LocksFollowObjectsClassObjectsAndLockServer) {
    EXPECT_EQ(module_.can_unload_now(), S_OK);
    ComPtr<IClassFactory> held = factory();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);

    ComPtr<IKelProps> props;
    ASSERT_EQ(held->CreateInstance(nullptr, IID_IKelProps, props.put_void()), S_OK);
    ASSERT_EQ(held->LockServer(TRUE), S_OK);
    held.reset();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    props.reset();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // LockServer still holds it

    held = factory();
    ASSERT_EQ(held->LockServer(FALSE), S_OK);
    held.reset();
    EXPECT_EQ(module_.can_unload_now(), S_OK);

    ASSERT_EQ(module_.create_kel_props(props.put()), S_OK);
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    props.reset();
    EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(ModuleTest, KelPropsCanBeAggregated) {
    ComPtr<IClassFactory> held = factory();
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(held->CreateInstance(&outer, IID_IKelProps, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    IUnknown* inner = nullptr;
    ASSERT_EQ(held->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    outer.inner_ = inner;
    IKelProps* props = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IKelProps, reinterpret_cast<void**>(&props)), S_OK);
    EXPECT_EQ(outer.refs_, 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(props->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    BSTR title = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(props->get_Title(&title), S_OK);
    EXPECT_EQ(title, nullptr);
    props->Release();
    EXPECT_EQ(outer.refs_, 1u);

    held.reset();
    EXPECT_EQ(module_.can_unload_now(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(ModuleTest, ResourcesAreUsEnglish) {
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    EXPECT_NE(FindResourceExW(module_.handle(), L"REGISTRY", MAKEINTRESOURCEW(101), english),
              nullptr);
    EXPECT_NE(FindResourceExW(module_.handle(), L"TYPELIB", MAKEINTRESOURCEW(1), english), nullptr);
    // String 100 lives in string block 100 / 16 + 1.
    EXPECT_NE(FindResourceExW(module_.handle(), MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(7), english),
              nullptr);
    EXPECT_NE(FindResourceExW(module_.handle(), MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), english),
              nullptr);
    wchar_t name[32] = {};
    EXPECT_EQ(LoadStringW(module_.handle(), 100, name, 32), 7);
    EXPECT_STREQ(name, L"kelinfo");
}

TEST_F(ModuleTest, VersionResourceFieldByField) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(module_.path().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(module_.path().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The product's version: major and minor in the high double word, patch and tweak in the low.
    const DWORD version_ms =
        static_cast<DWORD>(TESSARY_VERSION_MAJOR << 16 | TESSARY_VERSION_MINOR);
    const DWORD version_ls =
        static_cast<DWORD>(TESSARY_VERSION_PATCH << 16 | TESSARY_VERSION_TWEAK);
    EXPECT_EQ(fixed->dwFileVersionMS, version_ms);
    EXPECT_EQ(fixed->dwFileVersionLS, version_ls);
    EXPECT_EQ(fixed->dwProductVersionMS, version_ms);
    EXPECT_EQ(fixed->dwProductVersionLS, version_ls);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04B0);

    struct Field {
        const wchar_t* name;
        const wchar_t* value;  // null: present, wording free
    };
    const Field fields[] = {
        {L"Comments", L""},
        {L"CompanyName", nullptr},
        {L"FileDescription", nullptr},
        {L"FileVersion", L"" TESSARY_VERSION_TEXT},
        {L"InternalName", L"kelinfo"},
        {L"LegalCopyright", nullptr},
        {L"LegalTrademarks", L""},
        {L"OLESelfRegister", L""},
        {L"OriginalFilename", L"kelinfo.dll"},
        {L"PrivateBuild", L""},
        {L"ProductName", L"Tessary"},
        {L"ProductVersion", L"" TESSARY_VERSION_TEXT},
        {L"SpecialBuild", L""},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(platform::testing::narrow(field.name));
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        if (field.value) {
            EXPECT_STREQ(value, field.value);
        } else {
            EXPECT_GT(wcslen(value), 0u);
        }
    }
}

TEST_F(ModuleTest, TypeLibraryDescribesKelProps) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLib(module_.path().c_str(), library.put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_kelinfo));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->syskind, platform::testing::kTypeLibrarySysKind);
    library->ReleaseTLibAttr(attributes);

    platform::testing::Bstr name;
    platform::testing::Bstr doc;
    platform::testing::Bstr help_file;
    ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), nullptr, help_file.put()), S_OK);
    EXPECT_STREQ(name.get(), L"kelinfo");
    EXPECT_STREQ(doc.get(), L"kelinfo 1.0 Type Library");
    EXPECT_EQ(help_file.get(), nullptr);

    // Four entries, each class ahead of its interface.
    ASSERT_EQ(library->GetTypeInfoCount(), 4u);
    struct Entry {
        const GUID* guid;
        TYPEKIND kind;
        const wchar_t* name;
        const wchar_t* help;
    };
    const Entry entries[] = {
        {&CLSID_KelProps, TKIND_COCLASS, L"KelProps", L"KelProps Class"},
        {&IID_IKelProps, TKIND_DISPATCH, L"IKelProps", L"IKelProps Interface"},
        {&CLSID_KelPreview, TKIND_COCLASS, L"KelPreview", L"KelPreview Class"},
        {&IID_IKelPreview, TKIND_DISPATCH, L"IKelPreview", L"IKelPreview Interface"},
    };
    for (UINT i = 0; i < 4; ++i) {
        const Entry& entry = entries[i];
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfo(i, info.put()), S_OK);
        TYPEATTR* type = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
        EXPECT_TRUE(IsEqualGUID(type->guid, *entry.guid)) << i;
        EXPECT_EQ(type->typekind, entry.kind);
        info->ReleaseTypeAttr(type);
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr),
                  S_OK);
        EXPECT_STREQ(name.get(), entry.name);
        EXPECT_STREQ(doc.get(), entry.help);
    }

    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_KelProps, coclass.put()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->guid, CLSID_KelProps));
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(type->cImplTypes, 1);
    coclass->ReleaseTypeAttr(type);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);

    // The dual interface's vtable side: IDispatch's seven slots, then the members in order.
    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IKelProps, dispatch.put()), S_OK);
    ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
    dispatch->ReleaseTypeAttr(type);
    HREFTYPE vtable_ref = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_ref), S_OK);
    ComPtr<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtable_ref, vtable.put()), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    ASSERT_EQ(type->cFuncs, 13);
    vtable->ReleaseTypeAttr(type);

    struct Member {
        const wchar_t* name;
        INVOKEKIND kind;
        const wchar_t* help;
        std::vector<std::wstring> parameters;
        VARTYPE result;
    };
    const Member members[] = {
        {L"Load", INVOKE_FUNC, L"method Load", {L"bstrFileName"}, VT_EMPTY},
        {L"Title", INVOKE_PROPERTYGET, L"property Title", {L"pVal"}, VT_BSTR},
        {L"Subject", INVOKE_PROPERTYGET, L"property Subject", {L"pVal"}, VT_BSTR},
        {L"Author", INVOKE_PROPERTYGET, L"property Author", {L"pVal"}, VT_BSTR},
        {L"Comments", INVOKE_PROPERTYGET, L"property Comments", {L"pVal"}, VT_BSTR},
        {L"Keywords", INVOKE_PROPERTYGET, L"property Keywords", {L"pVal"}, VT_BSTR},
        {L"LastSavedBy", INVOKE_PROPERTYGET, L"property LastSavedBy", {L"pVal"}, VT_BSTR},
        {L"RevisionNumber", INVOKE_PROPERTYGET, L"property RevisionNumber", {L"pVal"}, VT_BSTR},
        {L"HyperlinkBase", INVOKE_PROPERTYGET, L"property HyperlinkBase", {L"pVal"}, VT_BSTR},
        {L"Custom", INVOKE_PROPERTYGET, L"property Custom", {L"index", L"pVal"}, VT_BSTR},
        {L"EditingTime", INVOKE_PROPERTYGET, L"property EditingTime", {L"pVal"}, VT_R8},
        {L"Created", INVOKE_PROPERTYGET, L"property Created", {L"pVal"}, VT_DATE},
        {L"LastUpdated", INVOKE_PROPERTYGET, L"property LastUpdated", {L"pVal"}, VT_DATE},
    };
    for (UINT i = 0; i < 13; ++i) {
        const Member& member = members[i];
        SCOPED_TRACE(platform::testing::narrow(member.name));
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &function), S_OK);
        EXPECT_EQ(function->memid, static_cast<MEMBERID>(i + 1));
        EXPECT_EQ(function->invkind, member.kind);
        EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
        ASSERT_EQ(static_cast<size_t>(function->cParams), member.parameters.size());
        const ELEMDESC& last = function->lprgelemdescParam[function->cParams - 1];
        if (member.result == VT_EMPTY) {
            EXPECT_EQ(last.tdesc.vt, VT_BSTR);
            EXPECT_TRUE(last.paramdesc.wParamFlags & PARAMFLAG_FIN);
        } else {
            ASSERT_EQ(last.tdesc.vt, VT_PTR);
            EXPECT_EQ(last.tdesc.lptdesc->vt, member.result);
            EXPECT_TRUE(last.paramdesc.wParamFlags & PARAMFLAG_FOUT);
            EXPECT_TRUE(last.paramdesc.wParamFlags & PARAMFLAG_FRETVAL);
        }
        if (member.parameters.size() == 2) {
            EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_I4);
        }
        const MEMBERID id = function->memid;
        vtable->ReleaseFuncDesc(function);

        BSTR names[3] = {};
        UINT count = 0;
        ASSERT_EQ(vtable->GetNames(id, names, 3, &count), S_OK);
        ASSERT_EQ(count, member.parameters.size() + 1);
        EXPECT_STREQ(names[0], member.name);
        for (size_t p = 0; p < member.parameters.size(); ++p) {
            EXPECT_EQ(std::wstring(names[p + 1]), member.parameters[p]);
        }
        for (UINT n = 0; n < count; ++n) {
            SysFreeString(names[n]);
        }
        ASSERT_EQ(vtable->GetDocumentation(id, nullptr, doc.put(), nullptr, nullptr), S_OK);
        EXPECT_STREQ(doc.get(), member.help);
    }
}

TEST_F(ModuleTest, TypeLibraryDescribesKelPreview) {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLib(module_.path().c_str(), library.put()), S_OK);
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_KelPreview, coclass.put()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
    // Creatable, but not marked as a control in the library.
    EXPECT_FALSE(type->wTypeFlags & TYPEFLAG_FCONTROL);
    EXPECT_EQ(type->cImplTypes, 1);
    coclass->ReleaseTypeAttr(type);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);

    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IKelPreview, dispatch.put()), S_OK);
    HREFTYPE vtable_ref = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_ref), S_OK);
    ComPtr<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtable_ref, vtable.put()), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    ASSERT_EQ(type->cFuncs, 1);
    vtable->ReleaseTypeAttr(type);

    // Write-only KelName: a put with one unnamed string parameter, after IDispatch's slots.
    FUNCDESC* function = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(0, &function), S_OK);
    EXPECT_EQ(function->memid, 1);
    EXPECT_EQ(function->invkind, INVOKE_PROPERTYPUT);
    EXPECT_EQ(function->oVft, 7 * static_cast<SHORT>(sizeof(void*)));
    ASSERT_EQ(function->cParams, 1);
    EXPECT_EQ(function->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
    EXPECT_TRUE(function->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FIN);
    vtable->ReleaseFuncDesc(function);
    BSTR names[2] = {};
    UINT count = 0;
    ASSERT_EQ(vtable->GetNames(1, names, 2, &count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(names[0], L"KelName");
    for (UINT i = 0; i < count; ++i) {
        SysFreeString(names[i]);
    }
    platform::testing::Bstr help;
    platform::testing::Bstr member;
    ASSERT_EQ(vtable->GetDocumentation(1, member.put(), help.put(), nullptr, nullptr), S_OK);
    EXPECT_STREQ(help.get(), L"property KelName");
}

}  // namespace
