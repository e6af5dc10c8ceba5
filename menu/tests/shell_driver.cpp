// Run by product_install_test.sh in a prefix where `wine regsvr32 TessaryMenu.dll` registered
// the product from an install directory with a long path. Wine's shell32 does not merge
// shellex handlers into a folder's menu, so this does what the shell does: it finds the handler
// through Directory\Shellex\ContextMenuHandlers, creates it, and hands it the data object that
// shell32 makes for the selection. The Registered* cases run after registration, the
// Unregistered* cases after `regsvr32 /u`. TESSARY_INSTALL_DIR and TESSARY_DRAWINGS name the
// install directory and a folder holding the empty folders One, Two and Single.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TessaryMenu.h"
#include "expected_identifiers.h"
#include "platform/handles.h"
#include "platform/testing/registry_scratch.h"

namespace {

using platform::ComPtr;
using platform::testing::dump_registry;
using platform::testing::narrow;

const wchar_t kHandlerKey[] = L"Directory\\Shellex\\ContextMenuHandlers\\Tessary_Menu";
const wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions\\Approved\\Tessary_Menu";

std::string environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string short_path(const std::string& path) {
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? "" : std::string(buffer, length);
}

std::string default_value(const std::wstring& key) {
    wchar_t value[MAX_PATH] = {};
    LONG size = sizeof value;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) {
        return "<missing>";
    }
    return narrow(value);
}

class ComScope : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        install_ = environment("TESSARY_INSTALL_DIR");
        drawings_ = environment("TESSARY_DRAWINGS");
        ASSERT_FALSE(install_.empty());
        ASSERT_FALSE(drawings_.empty());
    }
    void TearDown() override { CoUninitialize(); }

    std::string install_;
    std::string drawings_;
};

using RegisteredProduct = ComScope;
using UnregisteredProduct = ComScope;

TEST_F(RegisteredProduct, WroteTheShellKeysAndAllThreeModulesFromTheInstallDirectory) {
    const std::string id = narrow(kMenuClassIdText);
    EXPECT_EQ(default_value(kHandlerKey), id);
    EXPECT_EQ(default_value(kApprovedKey), id);
    const std::string menu_path = short_path(install_ + "\\TessaryMenu.dll");
    ASSERT_FALSE(menu_path.empty());
    ASSERT_NE(menu_path, install_ + "\\TessaryMenu.dll");
    const std::string directory = menu_path.substr(0, menu_path.rfind('\\'));
    EXPECT_EQ(default_value(L"CLSID\\" + std::wstring(kMenuClassIdText) + L"\\InprocServer32"),
              menu_path);
    EXPECT_EQ(default_value(L"CLSID\\" + std::wstring(kProbexClassIdText) + L"\\InprocServer32"),
              directory + "\\probex.dll");
    EXPECT_EQ(default_value(L"CLSID\\" + std::wstring(kKelPropsClassIdText) + L"\\InprocServer32"),
              directory + "\\kelinfo.dll");
    EXPECT_EQ(default_value(L"TessaryMenu.Tessary_Menu\\CurVer"), "TessaryMenu.Tessary_Menu.1");
    EXPECT_NE(
        dump_registry(HKEY_CLASSES_ROOT, (L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str()),
        "");
    EXPECT_NE(dump_registry(HKEY_CLASSES_ROOT,
                            (L"TypeLib\\" + std::wstring(kProbexLibraryIdText)).c_str()),
              "");
}

// The handler the shell would load for folders, created as the shell creates it.
ComPtr<IShellExtInit> shell_handler() {
    ComPtr<IShellExtInit> handler;
    const std::wstring text = wide(default_value(kHandlerKey));
    CLSID clsid = {};
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(text.c_str()), &clsid))) {
        return handler;
    }
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, handler.put_void());
    return handler;
}

// shell32's data object for `names` inside `parent`.
ComPtr<IDataObject> selection(const std::string& parent, const std::vector<std::string>& names) {
    ComPtr<IDataObject> data;
    LPITEMIDLIST parent_list = nullptr;
    if (FAILED(SHParseDisplayName(wide(parent).c_str(), nullptr, &parent_list, 0, nullptr))) {
        return data;
    }
    ComPtr<IShellFolder> desktop;
    ComPtr<IShellFolder> folder;
    std::vector<LPITEMIDLIST> children;
    if (SUCCEEDED(SHGetDesktopFolder(desktop.put())) &&
        SUCCEEDED(
            desktop->BindToObject(parent_list, nullptr, IID_IShellFolder, folder.put_void()))) {
        for (const std::string& name : names) {
            std::wstring display = wide(name);
            LPITEMIDLIST child = nullptr;
            if (SUCCEEDED(folder->ParseDisplayName(nullptr, nullptr, display.data(), nullptr,
                                                   &child, nullptr))) {
                children.push_back(child);
            }
        }
        if (children.size() == names.size()) {
            folder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()),
                                  const_cast<LPCITEMIDLIST*>(children.data()), IID_IDataObject,
                                  nullptr, data.put_void());
        }
    }
    for (LPITEMIDLIST child : children) {
        CoTaskMemFree(child);
    }
    CoTaskMemFree(parent_list);
    return data;
}

// As the shell gets it for one folder: SHParseDisplayName, SHBindToParent, GetUIObjectOf.
ComPtr<IDataObject> single_folder_selection(const std::string& path) {
    ComPtr<IDataObject> data;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHParseDisplayName(wide(path).c_str(), nullptr, &list, 0, nullptr))) {
        return data;
    }
    ComPtr<IShellFolder> parent;
    LPCITEMIDLIST child = nullptr;
    if (SUCCEEDED(SHBindToParent(list, IID_IShellFolder, parent.put_void(), &child))) {
        parent->GetUIObjectOf(nullptr, 1, &child, IID_IDataObject, nullptr, data.put_void());
    }
    CoTaskMemFree(list);
    return data;
}

std::vector<std::string> menu_texts(HMENU menu) {
    std::vector<std::string> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[64] = {};
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back(
            info.fType & MFT_SEPARATOR ? "-" : std::string(text) + "/" + std::to_string(info.wID));
    }
    return items;
}

TEST_F(RegisteredProduct, OneFolderFromTheShellGetsTheCommandAndIsCustomised) {
    ComPtr<IShellExtInit> handler = shell_handler();
    ASSERT_TRUE(handler);
    const std::string folder = drawings_ + "\\Single";
    ComPtr<IDataObject> data = single_folder_selection(folder);
    ASSERT_TRUE(data);
    ASSERT_EQ(handler->Initialize(nullptr, data.get(), nullptr), S_OK);
    ComPtr<IContextMenu> menu;
    ASSERT_EQ(handler.query(menu), S_OK);
    HMENU popup = CreatePopupMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL),
              MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(menu_texts(popup), (std::vector<std::string>{"-", "Tessary/1", "-"}));
    DestroyMenu(popup);

    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = MAKEINTRESOURCEA(0);
    ASSERT_EQ(menu->InvokeCommand(&info), S_OK);
    const std::string support = folder + "\\qzTessary.___files";
    for (const char* name : {"tessary1.cab", "Tessary.htt", "vorn.js", "right.gif"}) {
        const DWORD attributes = GetFileAttributesA((support + "\\" + name).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << name;
    }
    EXPECT_TRUE(GetFileAttributesA((folder + "\\desktop.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(GetFileAttributesA(support.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(RegisteredProduct, TwoFoldersFromTheShellGetNoCommand) {
    ComPtr<IShellExtInit> handler = shell_handler();
    ASSERT_TRUE(handler);
    ComPtr<IDataObject> data = selection(drawings_, {"One", "Two"});
    ASSERT_TRUE(data);
    ASSERT_EQ(handler->Initialize(nullptr, data.get(), nullptr), S_OK);
    ComPtr<IContextMenu> menu;
    ASSERT_EQ(handler.query(menu), S_OK);
    HMENU popup = CreatePopupMenu();
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL), S_OK);
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    DestroyMenu(popup);
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_EQ(menu->InvokeCommand(&info), E_FAIL);
    EXPECT_EQ(GetFileAttributesA((drawings_ + "\\One\\desktop.ini").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

TEST_F(UnregisteredProduct, LeftNoKeyOfTheThreeModules) {
    for (const std::wstring& key :
         {std::wstring(kHandlerKey), std::wstring(kApprovedKey),
          L"CLSID\\" + std::wstring(kMenuClassIdText),
          L"CLSID\\" + std::wstring(kProbexClassIdText),
          L"CLSID\\" + std::wstring(kKelPropsClassIdText),
          std::wstring(L"TessaryMenu.Tessary_Menu"), std::wstring(L"TessaryMenu.Tessary_Menu.1"),
          std::wstring(L"Probex.LxProbex"), std::wstring(L"kelinfo.KelProps"),
          L"TypeLib\\" + std::wstring(kLibraryIdText),
          L"TypeLib\\" + std::wstring(kProbexLibraryIdText),
          L"Interface\\" + std::wstring(kMenuInterfaceIdText)}) {
        EXPECT_EQ(dump_registry(HKEY_CLASSES_ROOT, key.c_str()), "") << narrow(key.c_str());
    }
    // The shared parents stay.
    EXPECT_NE(dump_registry(HKEY_CLASSES_ROOT, L"Directory\\Shellex\\ContextMenuHandlers"), "");
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_Tessary_Menu, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.put_void()),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
