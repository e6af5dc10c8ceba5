// The folder installer against real folders of the prefix, with the class registration it reads
// in a scratch HKEY_CLASSES_ROOT. Wine keeps a file's hidden mark but drops read-only on a
// directory and lets root copy onto hidden or read-only files; what it cannot show on disk is
// checked in the calls the installer makes (FileCallRecorder).
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "folder_installer.h"
#include "import_hook.h"
#include "install_set.h"
#include "install_layout.h"
#include "platform/testing/registry_scratch.h"

namespace {

#define NAME(name) name,
const char* const kSupportFiles[] = {TESSARY_FOR_EACH_SUPPORT_FILE(NAME)};
#undef NAME

std::string contents(const std::string& path) {
    return file_contents(std::wstring(path.begin(), path.end()));
}

DWORD attributes_of(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

class FolderInstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(install_.ready());
        ASSERT_TRUE(work_.ready());
        ASSERT_TRUE(copy_install_set(install_.path()));
        register_module_path(ansi(install_.path()) + "\\TessaryMenu.dll");
        folder_ = ansi(work_.path()) + "\\Drawings";
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        // What "exactly hidden" reads back as on this system (Wine adds the archive mark).
        const std::string reference = ansi(work_.path()) + "\\reference";
        HANDLE file = CreateFileA(reference.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        ASSERT_TRUE(SetFileAttributesA(reference.c_str(), FILE_ATTRIBUTE_HIDDEN));
        hidden_file_ = attributes_of(reference);
    }

    void register_module_path(const std::string& value) {
        const std::wstring key = L"CLSID\\" + guid_text(CLSID_Tessary_Menu) + L"\\InprocServer32";
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ansi(key).c_str(), REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }

    std::string support() const { return folder_ + "\\qzTessary.___files"; }
    std::string source(const char* name) const { return ansi(install_.path()) + "\\" + name; }

    // The support files that are in place as hidden copies of their sources.
    std::vector<std::string> hidden_copies() const {
        std::vector<std::string> names;
        for (const char* name : kSupportFiles) {
            const std::string copy = support() + "\\" + name;
            if (contents(copy) == contents(source(name)) && attributes_of(copy) == hidden_file_) {
                names.push_back(name);
            }
        }
        return names;
    }

    std::vector<std::string> all_support_files() const {
        return std::vector<std::string>(std::begin(kSupportFiles), std::end(kSupportFiles));
    }

    bool desktop_ini_in_place() const {
        const std::string ini = folder_ + "\\desktop.ini";
        return contents(ini) == contents(source(TESSARY_FOLDER_SETTINGS_FILE)) &&
               attributes_of(ini) == hidden_file_;
    }

    // Whether the installer asked for the folder's read-only mark: Wine drops it on directories.
    bool marked_read_only(const FileCallRecorder& recorder, DWORD before) const {
        const std::string expected = "attributes " + folder_ + " 0x" + [](DWORD value) {
            char text[16];
            snprintf(text, sizeof text, "%lx", value);
            return std::string(text);
        }(before | FILE_ATTRIBUTE_READONLY);
        return !recorder.calls().empty() && recorder.calls().back() == expected;
    }

    platform::testing::ScratchClassesRoot scratch_;
    ScratchDirectory install_{L"installer source"};
    ScratchDirectory work_{L"installer target"};
    std::string folder_;
    DWORD hidden_file_ = 0;
};

TEST_F(FolderInstallerTest, CustomisesAFreshFolder) {
    const DWORD before = attributes_of(folder_);
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    ASSERT_TRUE(recorder.ready());
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);

    EXPECT_EQ(hidden_copies(), all_support_files());
    EXPECT_TRUE(desktop_ini_in_place());
    const DWORD support_attributes = attributes_of(support());
    EXPECT_EQ(support_attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(marked_read_only(recorder, before));

    // Each copy: clear the earlier copy's marks, replace it, then hide it, in table order.
    std::vector<std::string> expected = {"mkdir " + support(), "attributes " + support() + " 0x2"};
    for (const char* name : kSupportFiles) {
        const std::string destination = support() + "\\" + name;
        expected.push_back("attributes " + destination + " 0x80");
        expected.push_back("copy " + source(name) + " " + destination);
        expected.push_back("attributes " + destination + " 0x2");
    }
    const std::string ini = folder_ + "\\desktop.ini";
    expected.push_back("attributes " + ini + " 0x80");
    expected.push_back("copy " + source(TESSARY_FOLDER_SETTINGS_FILE) + " " + ini);
    expected.push_back("attributes " + ini + " 0x2");
    expected.push_back(recorder.calls().back());
    EXPECT_EQ(recorder.calls(), expected);
}

TEST_F(FolderInstallerTest, ARepeatedRunReplacesTheCopiesAndLeavesAVisibleSupportFolderVisible) {
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    // The user made the support folder visible and an old copy differs from its source.
    ASSERT_TRUE(SetFileAttributesA(support().c_str(), FILE_ATTRIBUTE_NORMAL));
    const std::string stale = support() + "\\vorn.js";
    ASSERT_TRUE(SetFileAttributesA(stale.c_str(), FILE_ATTRIBUTE_NORMAL));
    {
        FILE* file = fopen(stale.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("stale", file);
        fclose(file);
    }
    ASSERT_TRUE(SetFileAttributesA(stale.c_str(), FILE_ATTRIBUTE_HIDDEN));

    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    EXPECT_EQ(hidden_copies(), all_support_files());
    EXPECT_TRUE(desktop_ini_in_place());
    EXPECT_EQ(attributes_of(support()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    for (const std::string& call : recorder.calls()) {
        EXPECT_NE(call.rfind("mkdir ", 0), 0u) << call;
    }
}

TEST_F(FolderInstallerTest, KeepsTheFolderAttributesAndAddsReadOnly) {
    ASSERT_TRUE(SetFileAttributesA(folder_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const DWORD before = attributes_of(folder_);
    ASSERT_EQ(before, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    EXPECT_EQ(attributes_of(folder_) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), before);
    EXPECT_TRUE(marked_read_only(recorder, before));
}

TEST_F(FolderInstallerTest, APlainFileInTheWayChangesNothing) {
    FILE* file = fopen(support().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fputs("in the way", file);
    fclose(file);
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"mkdir " + support()});
    EXPECT_EQ(contents(support()), "in the way");
    EXPECT_FALSE(desktop_ini_in_place());
}

struct MissingSource {
    const char* name;
    size_t copies_in_place;
};

class MissingSourceTest : public FolderInstallerTest,
                          public ::testing::WithParamInterface<MissingSource> {};

TEST_P(MissingSourceTest, StopsAtTheMissingFileAndKeepsWhatWasCopied) {
    ASSERT_TRUE(DeleteFileA(source(GetParam().name).c_str()));
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    const std::vector<std::string> all = all_support_files();
    EXPECT_EQ(hidden_copies(),
              std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(
                                                                      GetParam().copies_in_place)));
    EXPECT_EQ(attributes_of(folder_ + "\\desktop.ini"), INVALID_FILE_ATTRIBUTES);
    for (const std::string& call : recorder.calls()) {
        EXPECT_NE(call.rfind("attributes " + folder_ + " ", 0), 0u) << "folder marked: " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, MissingSourceTest,
                         ::testing::Values(MissingSource{"right.gif", 10},
                                           MissingSource{TESSARY_FOLDER_SETTINGS_FILE, 11}),
                         [](const ::testing::TestParamInfo<MissingSource>& param_info) {
                             return param_info.index == 0 ? std::string("RightGif")
                                                          : std::string("FolderSettings");
                         });

TEST_F(FolderInstallerTest, RefusesAFolderTooDeepForItsLongestPathBeforeAnyChange) {
    // folder + "\qzTessary.___files" (19) + "\Tessary_Help.htt" (17) must stay below 260.
    const auto folder_of_length = [this](size_t length) {
        std::string folder = ansi(work_.path()) + "\\";
        folder += std::string(length - folder.size(), 'd');
        return folder;
    };
    const std::string fits = folder_of_length(MAX_PATH - 1 - 19 - 17);
    const std::string too_deep = folder_of_length(MAX_PATH - 19 - 17);
    ASSERT_TRUE(CreateDirectoryA(fits.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(too_deep.c_str(), nullptr));

    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(too_deep.c_str()), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(FolderInstaller(fits.c_str()), S_OK);
    EXPECT_NE(attributes_of(fits + "\\qzTessary.___files\\Tessary_Help.htt"),
              INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderInstallerTest, RefusesAnInstallDirectoryTooDeepForItsSources) {
    // Install directory + "\Tessary_Help.htt" would need 260 characters.
    std::string directory = "C:\\";
    directory += std::string(MAX_PATH - 17 - directory.size(), 'i');
    register_module_path(directory + "\\T.dll");
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(FolderInstallerTest, AnInstallDirectoryServesOnlyWhileItsLongestSourceFits) {
    // "\Tessary_Help.htt" (17) is the longest source name; both directories hold the whole set,
    // so only the length decides.
    for (const size_t length : {size_t{MAX_PATH - 17}, size_t{MAX_PATH - 1 - 17}}) {
        SCOPED_TRACE(length);
        std::wstring directory = install_.path() + L"\\";
        directory += std::wstring(length - directory.size(), L'i');
        ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
        ASSERT_TRUE(copy_install_set(directory));
        register_module_path(ansi(directory) + "\\T.dll");
        FileCallRecorder recorder(GetModuleHandleW(nullptr));
        if (length + 17 >= MAX_PATH) {
            EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
            EXPECT_TRUE(recorder.calls().empty());
        } else {
            EXPECT_EQ(FolderInstaller(folder_.c_str()), S_OK);
            EXPECT_EQ(contents(support() + "\\Tessary_Help.htt"),
                      contents(ansi(directory) + "\\Tessary_Help.htt"));
        }
    }
}

TEST_F(FolderInstallerTest, WithoutTheClassRegistrationChangesNothing) {
    ASSERT_EQ(SHDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID"), static_cast<DWORD>(ERROR_SUCCESS));
    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty());
}

struct RegisteredPath {
    const char* name;
    const char* value;      // null: no value entered
    const char* directory;  // null: the lookup fails
};

class InstallDirectoryTest : public ::testing::TestWithParam<RegisteredPath> {
  protected:
    platform::testing::ScratchClassesRoot scratch_;
};

TEST_P(InstallDirectoryTest, ReadsTheDirectoryOfTheRegisteredModule) {
    ASSERT_TRUE(scratch_.ready());
    const std::string key = "CLSID\\" + ansi(guid_text(CLSID_Tessary_Menu)) + "\\InprocServer32";
    if (GetParam().value) {
        const std::string value = GetParam().value;
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                               static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    char directory[MAX_PATH];
    memset(directory, 'x', sizeof directory);
    const bool found = InstallDirectory(directory);
    if (!GetParam().directory) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_STREQ(directory, GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallDirectoryTest,
    ::testing::Values(RegisteredPath{"ShortPath", "D:\\PROGRA~1\\TESSARY\\TESSAR~1.DLL",
                                     "D:\\PROGRA~1\\TESSARY"},
                      RegisteredPath{"DriveRoot", "C:\\TessaryMenu.dll", "C:"},
                      RegisteredPath{"OnlyLeadingBackslash", "\\TessaryMenu.dll", nullptr},
                      RegisteredPath{"NoBackslash", "TessaryMenu.dll", nullptr},
                      RegisteredPath{"Empty", "", nullptr},
                      RegisteredPath{"NotRegistered", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<RegisteredPath>& param_info) {
        return param_info.param.name;
    });

// Stored values at the buffer's 260 bytes, with and without the terminator that a stored string
// need not carry.
struct StoredValue {
    const char* name;
    size_t characters;
    bool terminator;
    bool found;
};

class InstallDirectoryLimitTest : public ::testing::TestWithParam<StoredValue> {};

TEST_P(InstallDirectoryLimitTest, AValueThatDoesNotFitTheBufferIsRefused) {
    platform::testing::ScratchClassesRoot scratch;
    ASSERT_TRUE(scratch.ready());
    const std::string key = "CLSID\\" + ansi(guid_text(CLSID_Tessary_Menu)) + "\\InprocServer32";
    platform::RegKey opened;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, opened.put(), nullptr),
              ERROR_SUCCESS);
    const StoredValue& c = GetParam();
    const std::string value = "C:\\" + std::string(c.characters - 3 - 9, 'p') + "\\menu.dll";
    ASSERT_EQ(RegSetValueExA(opened.get(), nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + (c.terminator ? 1 : 0))),
              ERROR_SUCCESS);
    char directory[MAX_PATH];
    memset(directory, 'x', sizeof directory);
    ASSERT_EQ(InstallDirectory(directory), c.found);
    if (c.found) {
        EXPECT_EQ(std::string(directory), value.substr(0, value.size() - 9));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallDirectoryLimitTest,
    ::testing::Values(StoredValue{"Of259CharactersAndTerminator", MAX_PATH - 1, true, true},
                      StoredValue{"Of259CharactersWithoutTerminator", MAX_PATH - 1, false, true},
                      StoredValue{"Of260CharactersWithoutTerminator", MAX_PATH, false, false},
                      StoredValue{"Of260CharactersAndTerminator", MAX_PATH, true, false}),
    [](const ::testing::TestParamInfo<StoredValue>& param_info) { return param_info.param.name; });

}  // namespace
