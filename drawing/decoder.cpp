#include "drawing/decoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "drawing/byte_order.h"
#include "drawing/code_page.h"
#include "drawing/scanner.h"

namespace drawing {
namespace {

constexpr size_t kTextHeaderSize = 3;  // length (2), code-page index (1)
constexpr size_t kRealSize = 8;

// The text slot a group code fills, or -1 when the code does not carry a text.
int text_slot_of(uint16_t code) {
    switch (code) {
        case 1:
            return kHyperlinkBase;
        case 2:
            return kTitle;
        case 3:
            return kSubject;
        case 4:
            return kAuthor;
        case 6:
            return kComments;
        case 7:
            return kKeywords;
        case 8:
            return kLastSavedBy;
        case 9:
            return kRevisionNumber;
        default:
            break;
    }
    if (code >= 300 && code <= 309) {
        return kCustom0 + (code - 300);
    }
    return -1;
}

bool is_real_code(uint16_t code) {
    return code >= 40 && code <= 42;
}

bool text_payload_fits(const ByteCursor& cursor) {
    return cursor.remaining() >= kTextHeaderSize &&
           cursor.remaining() - kTextHeaderSize >= read_u16le(cursor.data + cursor.pos);
}

OwnedText allocate_text(size_t size) {
    return OwnedText(new (std::nothrow) char[size]);
}

constexpr uint32_t kUtf8CodePage = 65001;  // CP_UTF8

// `narrow` (NUL-terminated, in `code_page`) in the code page `target`, or null when the
// conversion cannot be made. A text converts first into buffers on the stack, one pass each way;
// one that does not fit them (a conversion given too little room converts nothing) has its
// buffers sized by asking the conversions first, so a text is never cut, however much longer
// its converted form is.
OwnedText convert_text(uint32_t code_page, const char* narrow, uint32_t target,
                       bool& out_of_memory) {
    constexpr int kWideRoom = 512;
    constexpr int kTargetRoom = 3 * kWideRoom;  // UTF-8 takes at most three bytes a unit
    WideChar wide_room[kWideRoom];
    std::unique_ptr<WideChar[]> wide_owned;
    const WideChar* wide = wide_room;
    if (multibyte_to_wide(code_page, narrow, -1, wide_room, kWideRoom) <= 0) {
        const int units = multibyte_to_wide(code_page, narrow, -1, nullptr, 0);
        if (units <= 0) {
            return nullptr;
        }
        wide_owned.reset(new (std::nothrow) WideChar[static_cast<size_t>(units)]);
        if (!wide_owned) {
            out_of_memory = true;
            return nullptr;
        }
        if (multibyte_to_wide(code_page, narrow, -1, wide_owned.get(), units) == 0) {
            return nullptr;
        }
        wide = wide_owned.get();
    }
    char target_room[kTargetRoom];
    int bytes = wide_to_multibyte(target, wide, -1, target_room, kTargetRoom);
    const bool in_room = bytes > 0;
    if (!in_room) {
        bytes = wide_to_multibyte(target, wide, -1, nullptr, 0);
        if (bytes <= 0) {
            return nullptr;
        }
    }
    OwnedText converted = allocate_text(static_cast<size_t>(bytes));
    if (!converted) {
        out_of_memory = true;
        return nullptr;
    }
    if (in_room) {
        std::memcpy(converted.get(), target_room, static_cast<size_t>(bytes));
    } else if (wide_to_multibyte(target, wide, -1, converted.get(), bytes) == 0) {
        return nullptr;
    }
    return converted;
}

// True for the code pages whose bytes below 0x80 are ASCII, so that a text of such bytes is its
// own UTF-8. Code page 864 is left out: it maps 0x25 to the Arabic percent sign.
bool keeps_ascii(uint32_t code_page) {
    switch (code_page) {
        case 437:
        case 850:
        case 852:
        case 855:
        case 857:
        case 860:
        case 861:
        case 863:
        case 865:
        case 866:
        case 869:
        case 874:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1255:
        case 1256:
        case 1257:
        case 1258:
        case 1361:
        case kUtf8CodePage:
            return true;
        default:
            return false;
    }
}

bool is_ascii(const char* text) {
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t code_page_of_index(uint8_t index) {
    return index < kCodePageMap.size() ? kCodePageMap[index] : kCodePageMap[0];
}

OwnedText read_text(ByteCursor& cursor) {
    return read_text(cursor, TextForm{});
}

OwnedText read_text(ByteCursor& cursor, const TextForm& form) {
    if (!text_payload_fits(cursor)) {
        return nullptr;
    }
    const uint8_t* payload = cursor.data + cursor.pos;
    const uint16_t length = read_u16le(payload);
    const uint8_t index = payload[2];
    cursor.pos += kTextHeaderSize + length;

    // A NUL among the stored bytes ends the text there.
    const char* stored = reinterpret_cast<const char*>(payload + kTextHeaderSize);
    const void* nul = std::memchr(stored, 0, length);
    const size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - stored) : length;

    OwnedText narrow = allocate_text(size + 1);
    if (!narrow) {
        return nullptr;
    }
    std::memcpy(narrow.get(), stored, size);
    narrow[size] = '\0';

    // Code pages 0 and 1200, and any the system lacks or cannot convert, keep the stored bytes
    // in the ANSI form; the UTF-8 form reads those bytes in the fallback code page instead.
    const uint32_t code_page = code_page_of_index(index);
    const uint32_t target = form.utf8 ? kUtf8CodePage : system_ansi_code_page();
    const uint32_t fallback =
        form.fallback_code_page != 0 ? form.fallback_code_page : system_ansi_code_page();
    // Most texts are plain ASCII, which the conversions would only copy, at some cost. Where
    // both code pages keep ASCII, the one the text is read in need not be looked up.
    if (form.utf8 && is_ascii(narrow.get())) {
        const bool both_keep_ascii = keeps_ascii(code_page) && keeps_ascii(fallback);
        if (both_keep_ascii || keeps_ascii(is_valid_code_page(code_page) ? code_page : fallback)) {
            return narrow;
        }
    }
    bool out_of_memory = false;
    if (is_valid_code_page(code_page)) {
        OwnedText converted = convert_text(code_page, narrow.get(), target, out_of_memory);
        if (converted || out_of_memory) {
            return converted;
        }
    }
    if (!form.utf8) {
        return narrow;
    }
    if (is_valid_code_page(fallback)) {
        OwnedText converted = convert_text(fallback, narrow.get(), target, out_of_memory);
        if (converted || out_of_memory) {
            return converted;
        }
    }
    // Not even the fallback converts: the bytes stay, and the reader of the UTF-8 form must
    // expect text that is not well-formed.
    return narrow;
}

double read_real(ByteCursor& cursor) {
    const double value = read_f64le(cursor.data + cursor.pos);
    cursor.pos += kRealSize;
    return value;
}

size_t decode_block(const uint8_t* window, size_t n, PropertyTable& table) {
    table.clear();
    if (n < kMarkerLength) {
        return n;
    }
    // The cursor moves only past whole pieces (a code, then its whole payload); a piece cut by
    // the end of the valid bytes ends decoding where it begins.
    ByteCursor cursor{window, n, kMarkerLength};
    for (;;) {
        if (cursor.remaining() < 2) {
            return cursor.pos;
        }
        const uint16_t code = read_u16le(window + cursor.pos);
        cursor.pos += 2;

        const int slot = text_slot_of(code);
        if (slot >= 0) {
            if (!text_payload_fits(cursor)) {
                return cursor.pos;
            }
            // The last record of a slot wins; the earlier text is released before reading.
            table.texts[slot].reset();
            OwnedText text = read_text(cursor, table.text_form);
            if (!text) {
                return cursor.pos;  // out of memory: the slot stays null
            }
            table.texts[slot] = std::move(text);
        } else if (is_real_code(code)) {
            if (cursor.remaining() < kRealSize) {
                return cursor.pos;
            }
            table.reals[code - 40] = read_real(cursor);
        } else {
            return cursor.pos;  // any other code ends the block
        }
    }
}

}  // namespace drawing
