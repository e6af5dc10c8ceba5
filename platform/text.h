// Conversions between automation (UTF-16) strings and NUL-terminated ANSI text.
#pragma once

#include <windows.h>

#include <memory>

namespace platform {

using AnsiText = std::unique_ptr<char[]>;
using WideText = std::unique_ptr<wchar_t[]>;

// In the system's ANSI code page, flags 0, no default-character arguments: a character the code
// page lacks becomes its default character. Null for a null string and for a failed conversion.
AnsiText to_ansi(const wchar_t* text);
WideText to_wide(const char* text);

// The same for any code page. The buffer is sized by asking the system first, so no code page
// (UTF-8 takes up to three bytes for one UTF-16 unit) can make the result come out cut.
AnsiText wide_to_code_page(UINT code_page, const wchar_t* text);
WideText code_page_to_wide(UINT code_page, const char* text);

}  // namespace platform
