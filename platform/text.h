// Conversions between automation (UTF-16) strings and NUL-terminated ANSI text.
#pragma once

#include <windows.h>

#include <memory>

namespace platform {

using AnsiText = std::unique_ptr<char[]>;
using WideText = std::unique_ptr<wchar_t[]>;

// In the system's ANSI code page, no default-character arguments: a character the code page
// lacks becomes its default character. Best-fit mapping is off, so that no such character turns
// into a look-alike (a path must never come to name some other, existing file).
// Null for a null string and for a failed conversion.
AnsiText to_ansi(const wchar_t* text);
WideText to_wide(const char* text);

// As to_ansi, but null also when the text holds a character the code page lacks: for a path that
// is acted on, and must therefore name exactly what the caller named.
AnsiText to_ansi_exact(const wchar_t* text);

// The same for any code page. The buffer is sized by asking the system first, so no code page
// (UTF-8 takes up to three bytes for one UTF-16 unit) can make the result come out cut.
// `lossy`, when given, tells whether a default character was put in.
AnsiText wide_to_code_page(UINT code_page, const wchar_t* text, bool* lossy = nullptr);
WideText code_page_to_wide(UINT code_page, const char* text);

}  // namespace platform
