#include "platform/testing/version_block.h"

#include <windows.h>

namespace platform::testing {

std::string version_string(const std::wstring& path, const char* name) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::string block(size, '\0');
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return "<no version block>";
    }
    void* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &length)) {
        return "<absent>";
    }
    return length == 0 ? "" : std::string(static_cast<const char*>(value));
}

}  // namespace platform::testing
