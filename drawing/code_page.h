// Code-page conversions with the contract of the Windows functions of the same purpose.
// On Windows they are those functions; natively a small layer over iconv whose "system ANSI code
// page" a test can set.
#pragma once

#include <cstdint>

namespace drawing {

#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
static_assert(sizeof(WideChar) == 2, "wide text is UTF-16");

// IsValidCodePage: installed and usable for byte conversions. 0 and 1200 are never valid.
bool is_valid_code_page(uint32_t code_page);

// MultiByteToWideChar with flags 0. `length` -1 means NUL-terminated, terminator included.
// A capacity of 0 asks for the size needed. The result is the count of units written (or
// needed), 0 on failure, including a buffer that is too small.
int multibyte_to_wide(uint32_t code_page, const char* text, int length, WideChar* out,
                      int capacity);

// WideCharToMultiByte with flags 0 and no default-character arguments: characters the code page
// lacks become its default character. Same conventions as multibyte_to_wide.
int wide_to_multibyte(uint32_t code_page, const WideChar* text, int length, char* out,
                      int capacity);

// GetACP.
uint32_t system_ansi_code_page();

#ifndef _WIN32
// Native builds only: the code page that system_ansi_code_page() reports (1252 unless set).
void set_system_ansi_code_page(uint32_t code_page);
#endif

}  // namespace drawing
