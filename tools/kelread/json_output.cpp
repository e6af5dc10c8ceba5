/*
 * Turns text and numbers into JSON pieces by appending to a string in memory. Text reaches UTF-8
 * by one of two routes: bytes in a code page are widened to UTF-16 units and encoded again, while
 * bytes that should already be UTF-8 are checked sequence by sequence. Both put U+FFFD where a
 * byte cannot be used and carry on from the next one. The string writer escapes but does not
 * validate, so its text has to be valid UTF-8 beforehand.
 */
#include "tools/kelread/json_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "drawing/code_page.h"

namespace kelread {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The longest character of any Windows multibyte code page.
constexpr int kMaxCharacterBytes = 4;

// Does not check its argument: callers keep surrogates and values above 0x10FFFF out. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::string& out, const drawing::WideChar* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char32_t unit = static_cast<char32_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const char32_t low = static_cast<char32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner, including a high one in the last unit, has no UTF-8
        // form.
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
}

// Widens `length` bytes (at least 1) in one go; false when the code page refuses them.
bool widen(uint32_t code_page, const char* bytes, int length, std::string& out) {
    // The first call only measures. `out` is appended to after both calls succeed, so a refusal
    // leaves it as it was, which the retries in ansi_to_utf8 rely on.
    const int needed = drawing::multibyte_to_wide(code_page, bytes, length, nullptr, 0);
    if (needed <= 0)
        return false;
    std::vector<drawing::WideChar> wide(static_cast<size_t>(needed));
    const int written = drawing::multibyte_to_wide(code_page, bytes, length, wide.data(), needed);
    if (written <= 0)
        return false;
    append_utf16(out, wide.data(), static_cast<size_t>(written));
    return true;
}

}  // namespace

std::string ansi_to_utf8(const char* text, uint32_t code_page) {
    std::string out;
    const size_t length = std::strlen(text);
    if (length == 0)
        return out;
    // The length is passed on as an int, so a longer text skips this attempt and takes the loop
    // below.
    if (length <= static_cast<size_t>(INT32_MAX) &&
        widen(code_page, text, static_cast<int>(length), out)) {
        return out;
    }
    // Some byte is not a character of the code page: go character by character, trying the
    // shortest sequence first so that a double-byte lead byte takes its trail byte with it.
    size_t pos = 0;
    while (pos < length) {
        bool converted = false;
        for (int take = 1; take <= kMaxCharacterBytes && pos + static_cast<size_t>(take) <= length;
             ++take) {
            if (widen(code_page, text + pos, take, out)) {
                pos += static_cast<size_t>(take);
                converted = true;
                break;
            }
        }
        if (!converted) {
            // Only one byte is given up, so the next one still gets its chance to start a
            // character.
            append_utf8(out, kReplacement);
            ++pos;
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        size_t extra = 0;
        char32_t minimum = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        // C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF; these
        // and stray trail bytes fall to the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            minimum = 0x80;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            minimum = 0x800;
            c = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            minimum = 0x10000;
            c = lead & 0x07u;
        } else {
            append_utf8(out, kReplacement);
            ++pos;
            continue;
        }
        // Keeps the trail bytes inside the input: a final E2 82 is cut short and becomes two
        // U+FFFD, one for each byte.
        bool well_formed = pos + extra < bytes.size();
        for (size_t i = 1; well_formed && i <= extra; ++i) {
            const auto trail = static_cast<unsigned char>(bytes[pos + i]);
            if ((trail & 0xC0) != 0x80) {
                well_formed = false;
                break;
            }
            c = (c << 6) | (trail & 0x3Fu);
        }
        // `minimum` refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. The other tests
        // refuse F4 90 80 80 (0x110000) and ED A0 80 (the surrogate D800).
        if (well_formed && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            out.append(bytes.substr(pos, extra + 1));
            pos += extra + 1;
        } else {
            append_utf8(out, kReplacement);
            // Moves past the lead alone, so that C3 41 gives U+FFFD and then keeps the 'A'.
            ++pos;
        }
    }
    return out;
}

void append_json_string(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters in the test below.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    out += escape;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Enough for both forms: %.17g needs at most 24 characters, and whole numbers below 1e16 at
    // most 16 digits and a sign.
    char digits[32];
    // Whole numbers (minutes, mostly) read best without an exponent.
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        std::snprintf(digits, sizeof digits, "%.0f", value);
        out += digits;
        return;
    }
    // Stops at the first precision that reads back equal: 0.25 fails as 0.2 and stops at two
    // digits. Seventeen digits are enough for every finite double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*g", precision, value);
        if (std::strtod(digits, nullptr) == value)
            break;
    }
    out += digits;
}

}  // namespace kelread
