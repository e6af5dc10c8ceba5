// What the shell handlers count as no value: a text of blanks alone. The property store, the
// preview pane and the folder's web-view script (installset/vorn.js, whose trim removes the same
// characters) agree on it.
#pragma once

namespace kelshell {

// The blanks a script's trim removes: ECMAScript's white space and line terminators (tab, the
// line breaks, vertical tab, form feed, the space separators from the space and the no-break
// space to the ideographic space U+3000, and the byte-order mark).
constexpr bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' ||
           c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// True for a NUL-terminated text of blanks alone, the empty text included.
constexpr bool is_blank_text(const wchar_t* text) {
    for (; *text; ++text) {
        if (!is_blank(*text)) {
            return false;
        }
    }
    return true;
}

}  // namespace kelshell
