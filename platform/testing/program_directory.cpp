#include "platform/testing/program_directory.h"

#include <windows.h>

namespace platform::testing {

std::wstring program_directory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::wstring();
    }
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring beside_program(const wchar_t* name) {
    const std::wstring directory = program_directory();
    return directory.empty() ? std::wstring() : directory + L"\\" + name;
}

}  // namespace platform::testing
