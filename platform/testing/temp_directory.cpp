#include "platform/testing/temp_directory.h"

#include <windows.h>

#include <cwchar>

namespace platform::testing {

const std::wstring& process_temp_directory() {
    static const std::wstring directory = [] {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH) {
            return std::wstring();
        }
        // At most eight characters, so that the name is its own short name.
        wchar_t name[16];
        swprintf(name, 16, L"tt%lx", GetCurrentProcessId() & 0xFFFFFFu);
        std::wstring path = std::wstring(temp, length) + name;
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::wstring();
        }
        return path;
    }();
    return directory;
}

ScratchDirectory::ScratchDirectory(const wchar_t* purpose) {
    static LONG counter = 0;
    const std::wstring& temp = process_temp_directory();
    if (temp.empty()) {
        return;
    }
    std::wstring path = temp + L"\\Tessary test " + purpose + L" " +
                        std::to_wstring(InterlockedIncrement(&counter));
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        path_ = path;
    }
}

ScratchDirectory::~ScratchDirectory() {
    if (!path_.empty()) {
        remove_tree(path_);
    }
}

void remove_tree(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace platform::testing
