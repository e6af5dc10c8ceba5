#include "platform/testing/version_block.h"

#include <windows.h>

namespace platform::testing {
namespace {

// The version block of the file at `path`, or an empty string when it has none.
std::string version_block(const std::wstring& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    std::string block(size, '\0');
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return std::string();
    }
    return block;
}

}  // namespace

std::string version_string(const std::wstring& path, const char* name) {
    std::string block = version_block(path);
    if (block.empty()) {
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

std::optional<VS_FIXEDFILEINFO> fixed_version_info(const std::wstring& path) {
    std::string block = version_block(path);
    void* value = nullptr;
    UINT length = 0;
    if (block.empty() || !VerQueryValueA(block.data(), "\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return *static_cast<const VS_FIXEDFILEINFO*>(value);
}

}  // namespace platform::testing
