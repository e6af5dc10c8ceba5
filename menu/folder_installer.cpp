#include "folder_installer.h"

#include <cstring>

#include "TessaryMenu.h"
#include "install_set.h"
#include "platform/handles.h"
#include "platform/path.h"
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

// Every source and destination of `table` fits its buffer.
HRESULT table_fits(const InstallFile* table, const char* source_directory,
                   const char* destination_directory) {
    char path[MAX_PATH];
    for (const InstallFile* entry = table; entry->source[0] != '\0'; ++entry) {
        RETURN_IF_FAILED(platform::join_path(path, {source_directory, entry->source}));
        RETURN_IF_FAILED(platform::join_path(path, {destination_directory, entry->destination}));
    }
    return S_OK;
}

// The system refuses to copy onto a hidden or read-only file, so the attributes of a copy left
// by an earlier run are cleared first; the destination need not exist yet.
HRESULT copy_hidden(const char* source_directory, const InstallFile& entry,
                    const char* destination_directory) {
    char source[MAX_PATH];
    char destination[MAX_PATH];
    RETURN_IF_FAILED(platform::join_path(source, {source_directory, entry.source}));
    RETURN_IF_FAILED(platform::join_path(destination, {destination_directory, entry.destination}));
    SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileA(source, destination, FALSE)) {
        return TRACED(platform::hresult_from_last_error());
    }
    if (!SetFileAttributesA(destination, FILE_ATTRIBUTE_HIDDEN)) {
        return TRACED(platform::hresult_from_last_error());
    }
    return S_OK;
}

HRESULT copy_table(const InstallFile* table, const char* source_directory,
                   const char* destination_directory) {
    for (const InstallFile* entry = table; entry->source[0] != '\0'; ++entry) {
        RETURN_IF_FAILED(copy_hidden(source_directory, *entry, destination_directory));
    }
    return S_OK;
}

// The installer's steps, with the real reason for a failure.
HRESULT customise_folder(const char* folder) {
    if (!folder || folder[0] == '\0') {
        return TRACED(E_INVALIDARG);
    }
    char install_directory[MAX_PATH];
    RETURN_IF_FAILED(read_install_directory(install_directory));
    char support_folder[MAX_PATH];
    // Every path is composed once before anything changes, so that a folder too deep for
    // them is refused untouched instead of being half customised.
    RETURN_IF_FAILED(platform::join_path(support_folder, {folder, kSupportFolderName}));
    RETURN_IF_FAILED(table_fits(SupportFileTable, install_directory, support_folder));
    RETURN_IF_FAILED(table_fits(RootFileTable, install_directory, folder));

    const DWORD existing = GetFileAttributesA(support_folder);
    const bool is_directory =
        existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!is_directory) {
        if (!CreateDirectoryA(support_folder, nullptr)) {
            return TRACED(platform::hresult_from_last_error());
        }
        // Only a folder made here is hidden: one the user made visible again stays visible.
        SetFileAttributesA(support_folder, FILE_ATTRIBUTE_HIDDEN);
    }

    RETURN_IF_FAILED(copy_table(SupportFileTable, install_directory, support_folder));
    RETURN_IF_FAILED(copy_table(RootFileTable, install_directory, folder));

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
    if (StringFromGUID2(class_id, wide, 40) == 0) {
        return TRACED(platform::hresult_from_error(ERROR_INSUFFICIENT_BUFFER));
    }
    for (size_t i = 0; i < 40; ++i) {
        text[i] = static_cast<char>(wide[i]);
        if (wide[i] == L'\0') {
            break;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT read_install_directory(char (&directory)[MAX_PATH]) {
    directory[0] = '\0';
    char class_id[40];
    RETURN_IF_FAILED(class_id_text(CLSID_Tessary_Menu, class_id));
    // Key names compare without regard to case: the registration writes "InprocServer32".
    char key_path[MAX_PATH];
    RETURN_IF_FAILED(platform::join_path(key_path, {"CLSID\\", class_id, "\\InProcServer32"}));
    platform::RegKey key;
    const LONG opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, key_path, 0, KEY_READ, key.put());
    if (opened != ERROR_SUCCESS) {
        return TRACED(platform::hresult_from_error(opened));
    }
    DWORD type = 0;
    DWORD size = MAX_PATH;
    const LONG read = RegQueryValueExA(key.get(), nullptr, nullptr, &type,
                                       reinterpret_cast<BYTE*>(directory), &size);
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

HRESULT FolderInstaller(const char* folder) {
    return installer_result(customise_folder(folder));
}
