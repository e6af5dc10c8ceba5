// Test support: a module's version block, read back as the system's version functions see it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace platform::testing {

// The string `name` of the U.S. English, Unicode block of the module file at `path`:
// "<no version block>" when the file has none, "<absent>" when the block lacks the string.
std::string version_string(const std::wstring& path, const char* name);

// The fixed part of the version block of the module file at `path` (its numbers, its file type);
// empty when the file has none.
std::optional<VS_FIXEDFILEINFO> fixed_version_info(const std::wstring& path);

}  // namespace platform::testing
