// What TessaryMenu.dll carries besides its code: exports, resources, version block.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "install_layout.h"
#include "platform/testing/version_block.h"
#include "tessary_version.h"

namespace {

using platform::testing::version_string;

TEST(MenuModule, ExportsTheEntryPointsUnderItsOwnName) {
    InstallLayout layout(LayoutOptions{Sibling::kAbsent, Sibling::kAbsent, false});
    ASSERT_TRUE(layout.ready());
    const auto* base = reinterpret_cast<const BYTE*>(layout.handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "TessaryMenu.DLL");
    std::set<std::string> names;
    const auto* name_table = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + name_table[i]));
    }
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                            "DllRegisterServer", "DllUnregisterServer"}));

    HMODULE module = layout.handle();
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(101), L"REGISTRY"), nullptr);
    char name[32] = {};
    EXPECT_GT(LoadStringA(module, 100, name, sizeof name), 0);
    EXPECT_STREQ(name, "TessaryMenu");

    const std::wstring path = layout.module_path();
    EXPECT_EQ(version_string(path, "FileVersion"), TESSARY_VERSION_TEXT);
    EXPECT_EQ(version_string(path, "ProductVersion"), TESSARY_VERSION_TEXT);
    EXPECT_EQ(version_string(path, "FileDescription"), "Tessary folder command for Explorer");
    EXPECT_EQ(version_string(path, "InternalName"), "TessaryMenu");
    EXPECT_EQ(version_string(path, "OriginalFilename"), "TessaryMenu.DLL");
    EXPECT_EQ(version_string(path, "ProductName"), "Tessary");
    EXPECT_EQ(version_string(path, "OLESelfRegister"), "");
}

}  // namespace
