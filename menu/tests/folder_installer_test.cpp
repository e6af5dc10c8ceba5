// The folder installer against real folders of the prefix, with the class registration it reads
// in a scratch HKEY_CLASSES_ROOT. Wine keeps a file's hidden mark but drops read-only on a
// directory and lets root copy onto hidden or read-only files; what it cannot show on disk is
// checked in the calls the installer makes (FileCallRecorder). Wine shows a Unix symbolic link to
// a directory as Windows shows a link, but one to a file as a plain file: such a link is given
// the attributes Windows would report (WindowsLinkView).
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folder_installer.h"
#include "import_hook.h"
#include "install_layout.h"
#include "install_set.h"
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

void write_file(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// A desktop.ini of the user's own, as Explorer's Customize tab writes one.
const char kUsersDesktopIni[] =
    "[.ShellClassInfo]\r\nIconResource=C:\\Icons\\bridge.ico,0\r\nInfoTip=Bridge plans\r\n";

struct UsersFile {
    const char* name;
    DWORD attributes;  // given to the user's desktop.ini
};

class KeptDesktopIniTest : public FolderInstallerTest,
                           public ::testing::WithParamInterface<UsersFile> {
  protected:
    std::string ini() const { return folder_ + "\\desktop.ini"; }
    std::string kept() const { return support() + "\\desktop.ini.orig"; }
};

// The user's file survives in the support folder, bytes and attributes (and hidden), through one
// and two customisations, and the undo steps of the product's README put it back.
TEST_P(KeptDesktopIniTest, IsKeptBeforeItIsReplacedAndTheUndoStepsPutItBack) {
    write_file(ini(), kUsersDesktopIni);
    ASSERT_TRUE(SetFileAttributesA(ini().c_str(), GetParam().attributes));
    const DWORD users = attributes_of(ini());

    {
        FileCallRecorder recorder(GetModuleHandleW(nullptr));
        ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
        // Kept before the first file of the product's is copied anywhere.
        char hidden[16];
        snprintf(hidden, sizeof hidden, " 0x%lx", users | FILE_ATTRIBUTE_HIDDEN);
        const std::vector<std::string> first = {
            "mkdir " + support(), "attributes " + support() + " 0x2",
            "copy " + ini() + " " + kept() + " keep", "attributes " + kept() + hidden};
        ASSERT_GE(recorder.calls().size(), first.size());
        EXPECT_EQ(std::vector<std::string>(
                      recorder.calls().begin(),
                      recorder.calls().begin() + static_cast<std::ptrdiff_t>(first.size())),
                  first);
    }
    EXPECT_TRUE(desktop_ini_in_place());
    EXPECT_EQ(contents(kept()), kUsersDesktopIni);
    EXPECT_EQ(attributes_of(kept()), users | FILE_ATTRIBUTE_HIDDEN);

    // Customised again, desktop.ini is the product's own: the first copy stays as it is.
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    EXPECT_TRUE(desktop_ini_in_place());
    EXPECT_EQ(contents(kept()), kUsersDesktopIni);
    EXPECT_EQ(attributes_of(kept()), users | FILE_ATTRIBUTE_HIDDEN);

    // The README's undo steps, each by the file operation its command makes. Step 1: attrib -h
    // -s -r and del on desktop.ini. Step 2: attrib shows the kept copy's marks; attrib -h -s -r,
    // move, and attrib + those marks. Step 3: rd /s /q on the support folder. Step 4 (attrib -r
    // on the folder) is left out, as the README says, when a desktop.ini was put back.
    const DWORD marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesA(ini().c_str(), attributes_of(ini()) & ~marks));
    ASSERT_TRUE(DeleteFileA(ini().c_str()));
    const DWORD noted = attributes_of(kept()) & marks;
    ASSERT_TRUE(SetFileAttributesA(kept().c_str(), attributes_of(kept()) & ~marks));
    ASSERT_TRUE(MoveFileA(kept().c_str(), ini().c_str()));
    ASSERT_TRUE(SetFileAttributesA(ini().c_str(), attributes_of(ini()) | noted));
    remove_tree(work_.path() + L"\\Drawings\\qzTessary.___files");
    // The user's file as it was, hidden if it was not before: the kept copy is hidden.
    EXPECT_EQ(contents(ini()), kUsersDesktopIni);
    EXPECT_EQ(attributes_of(ini()), users | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(attributes_of(support()), INVALID_FILE_ATTRIBUTES);
}

// Explorer makes desktop.ini hidden and system (and read-only with some tools); Wine keeps all
// three on a file, and the archive mark besides.
INSTANTIATE_TEST_SUITE_P(
    Installer, KeptDesktopIniTest,
    ::testing::Values(UsersFile{"HiddenAndSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                      UsersFile{"ReadOnlyHiddenAndSystem", FILE_ATTRIBUTE_READONLY |
                                                               FILE_ATTRIBUTE_HIDDEN |
                                                               FILE_ATTRIBUTE_SYSTEM},
                      UsersFile{"Unmarked", FILE_ATTRIBUTE_NORMAL}),
    [](const ::testing::TestParamInfo<UsersFile>& param_info) { return param_info.param.name; });

TEST_F(FolderInstallerTest, AChangedDesktopIniNeverReplacesTheFirstKeptCopy) {
    const std::string ini = folder_ + "\\desktop.ini";
    const std::string kept = support() + "\\desktop.ini.orig";
    write_file(ini, kUsersDesktopIni);
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    const DWORD kept_attributes = attributes_of(kept);
    // The folder's settings changed after the first run (another tool wrote desktop.ini).
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL));
    write_file(ini, "[.ShellClassInfo]\r\nInfoTip=changed later\r\n");

    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    EXPECT_TRUE(desktop_ini_in_place());
    EXPECT_EQ(contents(kept), kUsersDesktopIni);
    EXPECT_EQ(attributes_of(kept), kept_attributes);
    for (const std::string& call : recorder.calls()) {
        EXPECT_EQ(call.find(kept), std::string::npos) << call;
    }
}

TEST_F(FolderInstallerTest, ADesktopIniThatIsTheProductsAlreadyIsNotKept) {
    // The product's own settings, placed by hand.
    ASSERT_TRUE(
        CopyFileA(source("Tessaryxx.ini").c_str(), (folder_ + "\\desktop.ini").c_str(), TRUE));
    ASSERT_EQ(FolderInstaller(folder_.c_str()), S_OK);
    EXPECT_TRUE(desktop_ini_in_place());
    EXPECT_EQ(attributes_of(support() + "\\desktop.ini.orig"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderInstallerTest, WhenTheUsersDesktopIniCannotBeKeptNothingIsReplaced) {
    const std::string ini = folder_ + "\\desktop.ini";
    const std::string kept = support() + "\\desktop.ini.orig";
    write_file(ini, kUsersDesktopIni);
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const DWORD users = attributes_of(ini);
    const DWORD folder_attributes = attributes_of(folder_);
    // A directory sits where the copy would go.
    ASSERT_TRUE(CreateDirectoryA(support().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));

    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    EXPECT_EQ(recorder.calls(), std::vector<std::string>{"copy " + ini + " " + kept + " keep"});
    EXPECT_EQ(contents(ini), kUsersDesktopIni);
    EXPECT_EQ(attributes_of(ini), users);
    EXPECT_EQ(attributes_of(folder_), folder_attributes);
    EXPECT_TRUE(hidden_copies().empty());
}

// Under Wine a Windows program can start a Unix one, and so the tests make their symbolic links
// with ln -s: Wine 8's CreateSymbolicLink returns TRUE and makes nothing, and it does not support
// FSCTL_SET_REPARSE_POINT (junctions). The Unix program cannot be waited for, so the link is
// awaited until it shows. It is taken away with rm as well, because Wine's DeleteFile and
// RemoveDirectory act on a link's target, not on the link.
class UnixLink {
  public:
    UnixLink(const std::string& target, const std::string& link) : link_(link) {
        const std::string unix_target = unix_path(target);
        unix_link_ = unix_path(link);
        if (unix_target.empty() || unix_link_.empty() ||
            !run("Z:\\bin\\ln -s \"" + unix_target + "\" \"" + unix_link_ + "\"")) {
            return;
        }
        ready_ =
            await([this] { return GetFileAttributesA(link_.c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    ~UnixLink() {
        if (!unix_link_.empty() && run("Z:\\bin\\rm -f \"" + unix_link_ + "\"")) {
            await([this] { return GetFileAttributesA(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
        }
    }
    UnixLink(const UnixLink&) = delete;
    UnixLink& operator=(const UnixLink&) = delete;

    bool ready() const { return ready_; }

  private:
    // Wine's own export: the Unix name of a Windows path, on the process heap.
    static std::string unix_path(const std::string& path) {
        using UnixFileName = char*(CDECL*)(LPCWSTR);
        const auto to_unix = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        const size_t separator = path.find_last_of('\\');
        if (!to_unix || separator == std::string::npos) {
            return "";
        }
        // The link does not exist yet: its directory is converted, its name appended.
        const std::string directory = path.substr(0, separator);
        const std::wstring wide(directory.begin(), directory.end());
        char* text = to_unix(wide.c_str());
        if (!text) {
            return "";
        }
        std::string result = std::string(text) + "/" + path.substr(separator + 1);
        HeapFree(GetProcessHeap(), 0, text);
        return result;
    }

    static bool run(std::string command) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            return false;
        }
        for (HANDLE handle : {process.hProcess, process.hThread}) {
            if (handle) {
                CloseHandle(handle);
            }
        }
        return true;
    }

    template <class Condition>
    static bool await(Condition condition) {
        for (int tries = 0; tries < 500; ++tries) {
            if (condition()) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    std::string link_;
    std::string unix_link_;
    bool ready_ = false;
};

// Shows one path as Windows shows a symbolic link, with FILE_ATTRIBUTE_REPARSE_POINT in its own
// attributes, where Wine shows a Unix link to a file as the plain file it leads to. The
// installer's calls to GetFileAttributesA (compiled into this program) pass through it.
class WindowsLinkView {
  public:
    explicit WindowsLinkView(const std::string& path)
        : hook_(GetModuleHandleW(nullptr), "KERNEL32.dll", "GetFileAttributesA",
                reinterpret_cast<void*>(&WindowsLinkView::attributes)) {
        path_ = path;
        real_ = hook_.installed()
                    ? reinterpret_cast<decltype(&GetFileAttributesA)>(hook_.original())
                    : &GetFileAttributesA;
    }
    bool ready() const { return hook_.installed(); }

  private:
    static DWORD WINAPI attributes(LPCSTR path) {
        const DWORD found = real_(path);
        if (found != INVALID_FILE_ATTRIBUTES && lstrcmpiA(path, path_.c_str()) == 0) {
            return found | FILE_ATTRIBUTE_REPARSE_POINT;
        }
        return found;
    }

    static std::string path_;
    static decltype(&GetFileAttributesA) real_;
    ImportHook hook_;
};

std::string WindowsLinkView::path_;
decltype(&GetFileAttributesA) WindowsLinkView::real_ = nullptr;

// Every name under `directory` with its attributes and, for a file, its bytes: what a write
// through a link would change.
std::vector<std::string> snapshot(const std::string& directory) {
    std::vector<std::string> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        char attributes[16];
        snprintf(attributes, sizeof attributes, " 0x%lx ", found.dwFileAttributes);
        const std::string path = directory + "\\" + name;
        entries.push_back(
            name + attributes +
            ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "<directory>" : contents(path)));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

struct LinkCase {
    const char* name;
    const char* link;     // in the folder
    bool to_directory;    // else to a file outside the folder
    bool support_folder;  // made before, as a real directory
    bool users_desktop_ini;
};

class LinkTest : public FolderInstallerTest, public ::testing::WithParamInterface<LinkCase> {};

// Nothing at all is written, neither in the folder nor where the link leads.
TEST_P(LinkTest, IsRefusedBeforeAnythingIsWritten) {
    const LinkCase& c = GetParam();
    // Another folder with a vorn.js of its own, and a file of its own, both outside the folder.
    const std::string elsewhere = ansi(work_.path()) + "\\Elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    write_file(elsewhere + "\\vorn.js", "// the other folder's own script\r\n");
    write_file(elsewhere + "\\settings.ini", "[other]\r\nkept=yes\r\n");
    if (c.support_folder) {
        ASSERT_TRUE(CreateDirectoryA(support().c_str(), nullptr));
    }
    if (c.users_desktop_ini) {
        write_file(folder_ + "\\desktop.ini", kUsersDesktopIni);
    }
    const std::string link = folder_ + "\\" + c.link;
    UnixLink made(c.to_directory ? elsewhere : elsewhere + "\\settings.ini", link);
    ASSERT_TRUE(made.ready());
    // Wine shows a link to a directory as Windows does; one to a file it shows as a plain file,
    // which is where the view below steps in.
    EXPECT_EQ((attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0, c.to_directory);
    std::unique_ptr<WindowsLinkView> view;
    if (!c.to_directory) {
        view.reset(new WindowsLinkView(link));
        ASSERT_TRUE(view->ready());
    }
    const std::vector<std::string> target = snapshot(elsewhere);
    const std::vector<std::string> folder = snapshot(folder_);
    const std::vector<std::string> support_files = snapshot(support());
    const DWORD folder_attributes = attributes_of(folder_);

    FileCallRecorder recorder(GetModuleHandleW(nullptr));
    EXPECT_EQ(FolderInstaller(folder_.c_str()), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(snapshot(elsewhere), target);
    EXPECT_EQ(snapshot(folder_), folder);
    EXPECT_EQ(snapshot(support()), support_files);
    EXPECT_EQ(attributes_of(folder_), folder_attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, LinkTest,
    ::testing::Values(
        LinkCase{"SupportFolderToAFolderWithItsOwnScript", "qzTessary.___files", true, false,
                 false},
        LinkCase{"DesktopIniToAFileOutside", "desktop.ini", false, false, false},
        LinkCase{"DesktopIniToAFolder", "desktop.ini", true, false, false},
        LinkCase{"SupportFileToAFileOutside", "qzTessary.___files\\vorn.js", false, true, false},
        LinkCase{"KeptCopyToAFileOutside", "qzTessary.___files\\desktop.ini.orig", false, true,
                 true},
        LinkCase{"KeptCopyToAFolder", "qzTessary.___files\\desktop.ini.orig", true, true, true}),
    [](const ::testing::TestParamInfo<LinkCase>& param_info) { return param_info.param.name; });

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
