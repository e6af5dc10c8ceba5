#include "folder_installer.h"

#include <cstring>

#include "TessaryMenu.h"
#include "install_set.h"
#include "platform/handles.h"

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

// `first` followed by `second` in `out`; false, with nothing written, when that would not fit.
bool join(char (&out)[MAX_PATH], const char* first, const char* second) {
    const size_t first_length = strlen(first);
    const size_t second_length = strlen(second);
    if (first_length + second_length >= MAX_PATH) {
        return false;
    }
    memcpy(out, first, first_length);
    memcpy(out + first_length, second, second_length + 1);
    return true;
}

// Every source and destination of `table` fits its buffer.
bool table_fits(const InstallFile* table, const char* source_directory,
                const char* destination_directory) {
    char path[MAX_PATH];
    for (const InstallFile* entry = table; entry->source[0] != '\0'; ++entry) {
        if (!join(path, source_directory, entry->source) ||
            !join(path, destination_directory, entry->destination)) {
            return false;
        }
    }
    return true;
}

// The system refuses to copy onto a hidden or read-only file, so the attributes of a copy left
// by an earlier run are cleared first; the destination need not exist yet.
bool copy_hidden(const char* source_directory, const InstallFile& entry,
                 const char* destination_directory) {
    char source[MAX_PATH];
    char destination[MAX_PATH];
    if (!join(source, source_directory, entry.source) ||
        !join(destination, destination_directory, entry.destination)) {
        return false;
    }
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileA(source, destination, FALSE)) {
        return false;
    }
    return SetFileAttributesA(destination, FILE_ATTRIBUTE_HIDDEN) != FALSE;
}

bool copy_table(const InstallFile* table, const char* source_directory,
                const char* destination_directory) {
    for (const InstallFile* entry = table; entry->source[0] != '\0'; ++entry) {
        if (!copy_hidden(source_directory, *entry, destination_directory)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool InstallDirectory(char (&directory)[MAX_PATH]) {
    directory[0] = '\0';
    wchar_t class_id[40];
    if (StringFromGUID2(CLSID_Tessary_Menu, class_id, 40) == 0) {
        return false;
    }
    // Key names compare without regard to case: the registration writes "InprocServer32".
    char key_path[80] = "CLSID\\";
    size_t length = strlen(key_path);
    for (const wchar_t* c = class_id; *c != L'\0'; ++c) {
        key_path[length++] = static_cast<char>(*c);  // a GUID's text form is ASCII
    }
    memcpy(key_path + length, "\\InProcServer32", sizeof("\\InProcServer32"));
    platform::RegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key_path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = MAX_PATH;
    if (RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(directory),
                         &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        directory[0] = '\0';
        return false;
    }
    // A stored string need not carry its terminator; one that fills the buffer without it
    // would not fit.
    if (directory[size - 1] != '\0') {
        if (size == MAX_PATH) {
            directory[0] = '\0';
            return false;
        }
        directory[size] = '\0';
    }
    char* last_separator = strrchr(directory, '\\');
    if (!last_separator || last_separator == directory) {
        directory[0] = '\0';
        return false;
    }
    *last_separator = '\0';
    return true;
}

HRESULT FolderInstaller(const char* folder) {
    if (!folder || folder[0] == '\0') {
        return E_FAIL;
    }
    char install_directory[MAX_PATH];
    if (!InstallDirectory(install_directory)) {
        return E_FAIL;
    }
    char support_folder[MAX_PATH];
    // Every path is composed once before anything changes, so that a folder too deep for
    // them is refused untouched instead of being half customised.
    if (!join(support_folder, folder, kSupportFolderName) ||
        !table_fits(SupportFileTable, install_directory, support_folder) ||
        !table_fits(RootFileTable, install_directory, folder)) {
        return E_FAIL;
    }

    const DWORD existing = GetFileAttributesA(support_folder);
    const bool is_directory =
        existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!is_directory) {
        if (!CreateDirectoryA(support_folder, nullptr)) {
            return E_FAIL;
        }
        // Only a folder made here is hidden: one the user made visible again stays visible.
        SetFileAttributesA(support_folder, FILE_ATTRIBUTE_HIDDEN);
    }

    if (!copy_table(SupportFileTable, install_directory, support_folder) ||
        !copy_table(RootFileTable, install_directory, folder)) {
        return E_FAIL;
    }

    // The shell honours desktop.ini only in a read-only or system folder.
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(folder, attributes | FILE_ATTRIBUTE_READONLY);
    }
    return S_OK;
}
