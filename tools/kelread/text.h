// Text for kelread's output and its paths: UTF-8 throughout.
#pragma once

#include <string>
#include <string_view>

namespace kelread {

// `bytes` as UTF-8, with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

#ifdef _WIN32
// Windows hands programs their arguments and names in UTF-16; kelread keeps them as UTF-8.
std::string utf8_of(const wchar_t* wide);
std::wstring wide_of(std::string_view utf8);
#endif

}  // namespace kelread
