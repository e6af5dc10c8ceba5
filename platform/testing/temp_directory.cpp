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

}  // namespace platform::testing
