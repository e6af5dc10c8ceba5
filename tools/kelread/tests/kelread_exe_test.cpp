// kelread.exe's own resources, read back as Windows reads them: its version block (what
// Explorer's Details tab and installers show) and the application manifest the loader applies.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/program_directory.h"
#include "platform/testing/version_block.h"
#include "tessary_version.h"

namespace {

using platform::testing::fixed_version_info;
using platform::testing::version_string;

// An assembly's version is four numbers separated by dots.
constexpr const char* kManifestVersion = "version=\"" TESSARY_VERSION_TEXT "\"";

// The build puts kelread.exe one folder above this test program.
std::wstring kelread_path() {
    const std::wstring directory = platform::testing::program_directory();
    if (directory.empty()) {
        return std::wstring();
    }
    return directory.substr(0, directory.find_last_of(L"\\/") + 1) + L"kelread.exe";
}

TEST(KelreadExe, CarriesTheProductsVersionBlockAsAProgram) {
    const std::wstring path = kelread_path();
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(version_string(path, "FileVersion"), TESSARY_VERSION_TEXT);
    EXPECT_EQ(version_string(path, "ProductVersion"), TESSARY_VERSION_TEXT);
    EXPECT_EQ(version_string(path, "FileDescription"),
              "Tessary kelread: drawing properties on the command line");
    EXPECT_EQ(version_string(path, "InternalName"), "kelread");
    EXPECT_EQ(version_string(path, "OriginalFilename"), "kelread.exe");
    EXPECT_EQ(version_string(path, "ProductName"), "Tessary");
    // Only a COM server says it registers itself.
    EXPECT_EQ(version_string(path, "OLESelfRegister"), "<absent>");

    const auto fixed = fixed_version_info(path);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(TESSARY_VERSION_MAJOR << 16 | TESSARY_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS,
              static_cast<DWORD>(TESSARY_VERSION_PATCH << 16 | TESSARY_VERSION_TWEAK));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

TEST(KelreadExe, CarriesAnApplicationManifestTheLoaderAccepts) {
    const std::wstring path = kelread_path();
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(image);
    // A program's manifest is resource 1 of type RT_MANIFEST (24).
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(found);
    HGLOBAL loaded = LoadResource(image, found);
    ASSERT_TRUE(loaded);
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(image, found));
    FreeLibrary(image);

    EXPECT_NE(manifest.find(kManifestVersion), std::string::npos);
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
              std::string::npos);
    // The systems' documented compatibility ids, Vista to 10 and 11: a mistyped one is ignored
    // without a word, and that system then treats the program as written for an older one.
    for (const char* system : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",     // Vista
                               "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // 7
                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // 8
                               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // 8.1
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // 10 and 11
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + system + "\"/>"),
                  std::string::npos)
            << system;
    }

    // The system's own parser takes it: an activation context made from the program's manifest.
    ACTCTXW context = {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE activation = CreateActCtxW(&context);
    ASSERT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
    ReleaseActCtx(activation);
}

}  // namespace
