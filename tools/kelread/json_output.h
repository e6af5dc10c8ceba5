// JSON text for kelread: drawing texts widened from their code page to UTF-8, and escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelread {

// `text` (NUL-terminated) in `code_page`, as UTF-8. Bytes that do not form a character of the
// code page become U+FFFD one by one, so no byte of the drawing is silently dropped.
std::string ansi_to_utf8(const char* text, uint32_t code_page);

// `bytes` as UTF-8, with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// A JSON string literal, quotes included, for UTF-8 text.
void append_json_string(std::string& out, std::string_view utf8);

// The shortest decimal form that reads back as the same double; null for NaN and the
// infinities, which JSON cannot carry.
void append_json_number(std::string& out, double value);

}  // namespace kelread
