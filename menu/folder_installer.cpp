#include "folder_installer.h"

#include <cstring>

#include "TessaryMenu.h"
#include "install_set.h"
#include "platform/handles.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/result.h"

// Each support file keeps its name in the support folder.
#define SUPPORT_FILE(name) {"\\" name, "\\" name},
const InstallFile SupportFileTable[] = {
    TESSARY_FOR_EACH_SUPPORT_FILE(SUPPORT_FILE){"", ""},
};
#undef SUPPORT_FILE

const InstallFile RootFileTable[] = {
    {"\\" TESSARY_FOLDER_SETTINGS_FILE, "\\desktop.ini"},
    {"", ""},
};

namespace {

const char kSupportFolderName[] = "\\qzTessary.___files";
// A file of the user's that the product's copy replaces in the folder itself is kept in the
// support folder under its own name with this ending. "\desktop.ini.orig" is no longer than the
// longest support file's name ("\Tessary_Help.htt"), so that keeping it makes no folder too deep.
const char kKeptSuffix[] = ".orig";

// winerror.h has it from Windows Vista on; mingw-w64's lacks it.
const DWORD kStoppedOnLink = 681;  // ERROR_STOPPED_ON_SYMLINK

// The attributes SetFileAttributes takes; the others (directory, compressed, encrypted, reparse
// point) are the file system's own.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Fails when `path` is itself a junction or a symbolic link: whatever is written there lands
// where the link leads, outside the folder. GetFileAttributes reports a link's own attributes, not
// its target's, and every link carries FILE_ATTRIBUTE_REPARSE_POINT (Windows 2000 and later).
// Wine shows a Unix symbolic link to a directory the same way (DIRECTORY | REPARSE_POINT), but
// one to a file as the plain file it leads to and a dangling one as nothing at all: those two it
// cannot tell. Nothing there is no link; attributes that cannot be read for another reason are
// not taken for "no link".
HRESULT refuse_link(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return S_OK;
        }
        return TRACED(platform::hresult_from_error(error));
    }
    RETURN_HR_IF(platform::hresult_from_error(kStoppedOnLink),
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    return S_OK;
}

// Where one entry is copied from and to, and where a file of the user's that it replaces is kept
// (only for the folder's own files: `keep_directory` is then the support folder, else null and
// `kept` empty).
struct EntryPaths {
    char source[MAX_PATH];
    char destination[MAX_PATH];
    char kept[MAX_PATH];
};

HRESULT entry_paths(const InstallFile& entry, const char* source_directory,
                    const char* destination_directory, const char* keep_directory,
                    EntryPaths& paths) {
    RETURN_IF_FAILED(platform::join_path(paths.source, {source_directory, entry.source}));
    RETURN_IF_FAILED(
        platform::join_path(paths.destination, {destination_directory, entry.destination}));
    paths.kept[0] = '\0';
    if (keep_directory) {
        RETURN_IF_FAILED(
            platform::join_path(paths.kept, {keep_directory, entry.destination, kKeptSuffix}));
    }
    return S_OK;
}

// Runs `step` on the paths of every entry of `table`, in table order, until one fails. Each
// path is composed anew: a path that does not fit its buffer fails the walk.
template <class Step>
HRESULT for_each_entry(const InstallFile* table, const char* source_directory,
                       const char* destination_directory, const char* keep_directory, Step step) {
    EntryPaths paths;
    for (const InstallFile* entry = table; entry->source[0] != '\0'; ++entry) {
        RETURN_IF_FAILED(
            entry_paths(*entry, source_directory, destination_directory, keep_directory, paths));
        RETURN_IF_FAILED(step(paths));
    }
    return S_OK;
}

// No place an entry writes (its destination, the kept copy of a user's file) is a junction or a
// symbolic link.
HRESULT refuse_links(const EntryPaths& paths) {
    RETURN_IF_FAILED(refuse_link(paths.destination));
    if (paths.kept[0] != '\0') {
        RETURN_IF_FAILED(refuse_link(paths.kept));
    }
    return S_OK;
}

// Whether the two files hold the same bytes. A file that cannot be opened or read counts as
// different, so that a file of the user's is kept rather than taken for the product's.
bool same_bytes(const char* first, const char* second) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    platform::FileHandle a(CreateFileA(first, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    platform::FileHandle b(CreateFileA(second, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size_a;
    LARGE_INTEGER size_b;
    if (!a || !b || !GetFileSizeEx(a.get(), &size_a) || !GetFileSizeEx(b.get(), &size_b) ||
        size_a.QuadPart != size_b.QuadPart) {
        return false;
    }
    char block_a[4096];
    char block_b[4096];
    for (;;) {
        DWORD read_a = 0;
        DWORD read_b = 0;
        if (!ReadFile(a.get(), block_a, sizeof block_a, &read_a, nullptr) ||
            !ReadFile(b.get(), block_b, sizeof block_b, &read_b, nullptr) || read_a != read_b ||
            memcmp(block_a, block_b, read_a) != 0) {
            return false;
        }
        if (read_a == 0) {
            return true;
        }
    }
}

// A file of the user's at `paths.destination` (a desktop.ini that gives the folder its own icon,
// info tip or name) is copied to `paths.kept` before the product's file replaces it: the same
// bytes and attributes, and hidden. Nothing is kept when there is no file, when it holds the
// product's bytes already (a folder customised before), or when a file is at `paths.kept`: that
// is the first copy, the user's own, and it is never replaced.
HRESULT keep_users_file(const EntryPaths& paths) {
    const DWORD attributes = GetFileAttributesA(paths.destination);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return S_OK;
    }
    const DWORD kept = GetFileAttributesA(paths.kept);
    if (kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return S_OK;
    }
    if (same_bytes(paths.source, paths.destination)) {
        return S_OK;
    }
    // Never over what is at `paths.kept`: a directory of that name fails the copy.
    RETURN_LAST_ERROR_IF(!CopyFileA(paths.destination, paths.kept, TRUE));
    RETURN_LAST_ERROR_IF(!SetFileAttributesA(
        paths.kept, (attributes & kSettableAttributes) | FILE_ATTRIBUTE_HIDDEN));
    return S_OK;
}

// The system refuses to copy onto a hidden or read-only file, so the attributes of a copy left
// by an earlier run are cleared first; the destination need not exist yet.
HRESULT copy_hidden(const EntryPaths& paths) {
    SetFileAttributesA(paths.destination, FILE_ATTRIBUTE_NORMAL);
    RETURN_LAST_ERROR_IF(!CopyFileA(paths.source, paths.destination, FALSE));
    RETURN_LAST_ERROR_IF(!SetFileAttributesA(paths.destination, FILE_ATTRIBUTE_HIDDEN));
    return S_OK;
}

// The installer's steps, with the real reason for a failure.
HRESULT customise_folder(const char* folder) {
    RETURN_HR_IF(E_INVALIDARG, !folder || folder[0] == '\0');
    char install_directory[MAX_PATH];
    RETURN_IF_FAILED(read_install_directory(install_directory));
    char support_folder[MAX_PATH];
    // Every path is composed and looked at once before anything changes, so that a folder too
    // deep for them is refused untouched instead of being half customised, and so that nothing
    // is written through a junction or symbolic link planted in the folder: the copies would
    // land wherever it leads.
    RETURN_IF_FAILED(platform::join_path(support_folder, {folder, kSupportFolderName}));
    RETURN_IF_FAILED(refuse_link(support_folder));
    RETURN_IF_FAILED(
        for_each_entry(SupportFileTable, install_directory, support_folder, nullptr, refuse_links));
    RETURN_IF_FAILED(
        for_each_entry(RootFileTable, install_directory, folder, support_folder, refuse_links));

    const DWORD existing = GetFileAttributesA(support_folder);
    const bool is_directory =
        existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!is_directory) {
        RETURN_LAST_ERROR_IF(!CreateDirectoryA(support_folder, nullptr));
        // Only a folder made here is hidden: one the user made visible again stays visible.
        SetFileAttributesA(support_folder, FILE_ATTRIBUTE_HIDDEN);
    }

    // The user's own desktop.ini is kept before anything is replaced; if it cannot be, nothing
    // is.
    RETURN_IF_FAILED(
        for_each_entry(RootFileTable, install_directory, folder, support_folder, keep_users_file));
    RETURN_IF_FAILED(
        for_each_entry(SupportFileTable, install_directory, support_folder, nullptr, copy_hidden));
    RETURN_IF_FAILED(
        for_each_entry(RootFileTable, install_directory, folder, nullptr, copy_hidden));

    // The shell honours desktop.ini only in a read-only or system folder.
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(folder, attributes | FILE_ATTRIBUTE_READONLY);
    }
    return S_OK;
}

// The one code the folder command reports for a failed installation. IContextMenu::InvokeCommand
// hands the installer's result to the shell, which only tells success from failure: E_FAIL,
// whatever the step and its reason (traced here before it is lost).
HRESULT installer_result(HRESULT hr) {
    if (FAILED(hr)) {
        TRACED(hr);
        return E_FAIL;
    }
    return S_OK;
}

// GUID text is ASCII: each UTF-16 unit narrows to one character.
HRESULT class_id_text(REFCLSID class_id, char (&text)[40]) {
    wchar_t wide[40];
    RETURN_HR_IF(platform::hresult_from_error(ERROR_INSUFFICIENT_BUFFER),
                 StringFromGUID2(class_id, wide, 40) == 0);
    for (size_t i = 0; i < 40; ++i) {
        text[i] = static_cast<char>(wide[i]);
        if (wide[i] == L'\0') {
            break;
        }
    }
    return S_OK;
}

// The class's InprocServer32 key below the classes of `scope`, opened for reading.
LONG open_server_key(platform::RegistrationScope scope, platform::RegKey& key) {
    char class_id[40];
    if (FAILED(class_id_text(CLSID_Tessary_Menu, class_id))) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // Key names compare without regard to case: the registration writes "InprocServer32".
    char key_path[MAX_PATH];
    if (FAILED(platform::join_path(key_path, {"CLSID\\", class_id, "\\InProcServer32"}))) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    platform::RegKey classes;
    const HRESULT hr = platform::open_classes(scope, KEY_READ, false, classes);
    if (FAILED(hr)) {
        return static_cast<LONG>(HRESULT_CODE(hr));
    }
    return RegOpenKeyExA(classes.get(), key_path, 0, KEY_READ, key.put());
}

// The directory part of the key's default value.
HRESULT directory_of_server(HKEY key, char (&directory)[MAX_PATH]) {
    DWORD type = 0;
    DWORD size = MAX_PATH;
    const LONG read =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(directory), &size);
    if (read != ERROR_SUCCESS) {
        // ERROR_MORE_DATA: a value longer than the buffer is refused, never cut.
        directory[0] = '\0';
        return TRACED(platform::hresult_from_error(read));
    }
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        directory[0] = '\0';
        return TRACED(platform::hresult_from_error(ERROR_BAD_PATHNAME));
    }
    // A stored string need not carry its terminator; one that fills the buffer without it
    // would not fit.
    if (directory[size - 1] != '\0') {
        if (size == MAX_PATH) {
            directory[0] = '\0';
            return TRACED(platform::hresult_from_error(ERROR_FILENAME_EXCED_RANGE));
        }
        directory[size] = '\0';
    }
    char* last_separator = strrchr(directory, '\\');
    if (!last_separator || last_separator == directory) {
        directory[0] = '\0';
        return TRACED(platform::hresult_from_error(ERROR_BAD_PATHNAME));
    }
    *last_separator = '\0';
    return S_OK;
}

}  // namespace

HRESULT read_install_directory(platform::RegistrationScope scope, char (&directory)[MAX_PATH]) {
    directory[0] = '\0';
    platform::RegKey key;
    const LONG opened = open_server_key(scope, key);
    RETURN_HR_IF(platform::hresult_from_error(opened), opened != ERROR_SUCCESS);
    return directory_of_server(key.get(), directory);
}

HRESULT read_install_directory(char (&directory)[MAX_PATH]) {
    directory[0] = '\0';
    platform::RegKey key;
    const LONG opened = open_server_key(platform::RegistrationScope::kUser, key);
    if (opened == ERROR_SUCCESS) {
        return directory_of_server(key.get(), directory);
    }
    return read_install_directory(platform::RegistrationScope::kMachine, directory);
}

HRESULT FolderInstaller(const char* folder) {
    return installer_result(customise_folder(folder));
}
