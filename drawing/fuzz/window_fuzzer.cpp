// The input is one scan window (its first 32768 bytes). find_marker must agree with a plain
// search; decode_block runs on the window at the marker found and on the input behind a marker,
// and must agree with a plain walk of the records wherever the format leaves no choice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "drawing/byte_order.h"
#include "drawing/code_page.h"
#include "drawing/decoder.h"
#include "drawing/drawing.h"
#include "drawing/fuzz/fuzz_support.h"
#include "drawing/scanner.h"

namespace {

using drawing::fuzz::check;

// A single-byte and a double-byte system code page: the second makes converted texts longer
// than the stored ones. A Windows process's code page is fixed when it starts: there the target
// converts into the process's own, and the replay runs under each of the two.
#ifdef _WIN32
const uint32_t kSystemCodePages[] = {drawing::system_ansi_code_page()};
void use_system_code_page(uint32_t) {}
#else
constexpr uint32_t kSystemCodePages[] = {1252, 936};
void use_system_code_page(uint32_t code_page) {
    drawing::set_system_ansi_code_page(code_page);
}
#endif

struct ExpectedSlot {
    bool present = false;
    bool either = false;  // the record was cut; whether an earlier text stays is left open
    std::optional<std::string> exact;  // known when the bytes stay as stored
};

struct ExpectedBlock {
    ExpectedSlot texts[drawing::kTextSlotCount];
    uint64_t reals[drawing::kRealSlotCount] = {0, 0, 0};
    size_t end_min = 0;
    size_t end_max = 0;
};

int text_slot_of(uint16_t code) {
    switch (code) {
        case 1:
            return drawing::kHyperlinkBase;
        case 2:
            return drawing::kTitle;
        case 3:
            return drawing::kSubject;
        case 4:
            return drawing::kAuthor;
        case 6:
            return drawing::kComments;
        case 7:
            return drawing::kKeywords;
        case 8:
            return drawing::kLastSavedBy;
        case 9:
            return drawing::kRevisionNumber;
        default:
            break;
    }
    return code >= 300 && code <= 309 ? drawing::kCustom0 + (code - 300) : -1;
}

uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The records as the format defines them. A piece cut by the end of the n bytes ends the walk
// anywhere from its record's first byte to n.
ExpectedBlock walk_records(const uint8_t* block, size_t n) {
    ExpectedBlock expected;
    size_t pos = drawing::kMarkerLength;
    for (;;) {
        if (n - pos < 2) {
            expected.end_min = pos;
            expected.end_max = n;
            return expected;
        }
        const size_t record = pos;
        const uint16_t code = drawing::read_u16le(block + pos);
        pos += 2;
        const int slot = text_slot_of(code);
        if (slot >= 0) {
            const size_t length = n - pos >= 2 ? drawing::read_u16le(block + pos) : 0;
            if (n - pos < 3 || n - pos - 3 < length) {
                expected.texts[slot].either = true;
                expected.end_min = record;
                expected.end_max = n;
                return expected;
            }
            const uint8_t index = block[pos + 2];
            const char* stored = reinterpret_cast<const char*>(block + pos + 3);
            ExpectedSlot& text = expected.texts[slot];
            text = ExpectedSlot{};
            text.present = true;
            if (!drawing::is_valid_code_page(drawing::code_page_of_index(index))) {
                text.exact = std::string(stored, strnlen(stored, length));
            }
            pos += 3 + length;
        } else if (code >= 40 && code <= 42) {
            if (n - pos < 8) {
                expected.end_min = record;
                expected.end_max = n;
                return expected;
            }
            expected.reals[code - 40] = bits_of(drawing::read_f64le(block + pos));
            pos += 8;
        } else {
            expected.end_min = expected.end_max = pos;
            return expected;
        }
    }
}

void decode_and_compare(const uint8_t* block, size_t n) {
    drawing::PropertyTable table;
    const size_t end = drawing::decode_block(block, n, table);
    check(end <= n, "decode_block ended past the valid bytes");
    const ExpectedBlock expected = walk_records(block, n);
    check(end >= expected.end_min && end <= expected.end_max, "decode_block ended elsewhere");
    for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
        const ExpectedSlot& want = expected.texts[slot];
        const char* got = table.texts[slot].get();
        if (got) {
            // The text must be terminated within its own block.
            std::string value(got);
            if (want.exact && !want.either) {
                check(value == *want.exact, "stored text changed");
            }
        }
        if (!want.either) {
            check((got != nullptr) == want.present, "text slot set wrongly");
        }
    }
    for (int slot = 0; slot < drawing::kRealSlotCount; ++slot) {
        check(bits_of(table.reals[slot]) == expected.reals[slot], "real slot differs");
    }
}

std::optional<size_t> plain_search(const uint8_t* window, size_t n) {
    const uint8_t* marker = reinterpret_cast<const uint8_t*>(drawing::kMarker);
    const uint8_t* found = std::search(window, window + n, marker, marker + drawing::kMarkerLength);
    if (found == window + n) {
        return std::nullopt;
    }
    return static_cast<size_t>(found - window);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exact-size copies, so that a read past the valid bytes is caught.
    const size_t n = std::min(size, drawing::kScanWindowSize);
    std::unique_ptr<uint8_t[]> window(new uint8_t[n]);
    std::memcpy(window.get(), data, n);

    const auto marker = drawing::find_marker(window.get(), n);
    check(marker == plain_search(window.get(), n), "find_marker missed the first marker");
    // Every search must agree with the portable skip search, the reference.
    check(drawing::find_marker_skip(window.get(), n) == marker, "the skip search disagrees");
    if (const drawing::MarkerSearch sse2 = drawing::sse2_marker_search()) {
        check(sse2(window.get(), n) == marker, "the SSE2 search disagrees");
    }
    if (const drawing::MarkerSearch avx2 = drawing::avx2_marker_search()) {
        check(avx2(window.get(), n) == marker, "the AVX2 search disagrees");
    }
    if (const drawing::MarkerSearch avx512 = drawing::avx512_marker_search()) {
        check(avx512(window.get(), n) == marker, "the AVX-512 search disagrees");
    }

    const size_t body = std::min(size, drawing::kScanWindowSize - drawing::kMarkerLength);
    const size_t block_size = drawing::kMarkerLength + body;
    std::unique_ptr<uint8_t[]> block(new uint8_t[block_size]);
    std::memcpy(block.get(), drawing::kMarker, drawing::kMarkerLength);
    std::memcpy(block.get() + drawing::kMarkerLength, data, body);

    for (const uint32_t code_page : kSystemCodePages) {
        use_system_code_page(code_page);
        if (marker) {
            decode_and_compare(window.get() + *marker, n - *marker);
        }
        decode_and_compare(block.get(), block_size);
    }
    return 0;
}
