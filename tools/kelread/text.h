// Text for kelread's output and its paths: UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>

namespace kelread {

// `bytes` as UTF-8, with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 throughout: what sanitize_utf8 leaves as it is.
bool is_utf8(std::string_view bytes);

// `bytes` in base64 with padding (RFC 4648, the standard alphabet).
std::string base64(std::string_view bytes);

// The C library's words for an errno value, "No such file or directory".
std::string errno_reason(int error);

#ifdef _WIN32
// Windows hands programs their arguments and names in UTF-16; kelread keeps them as UTF-8.
std::string utf8_of(const wchar_t* wide);
std::wstring wide_of(std::string_view utf8);

// The system's words for a Win32 error code (FormatMessageW, the user's language), without the
// line end and the full stop that end them; the code in hex when it has none.
std::string windows_reason(unsigned long code);
#endif

}  // namespace kelread
