#include <cstring>
#include <optional>

#include "drawing/decoder.h"
#include "drawing/drawing.h"
#include "drawing/scanner.h"
#include "drawing/section_locator.h"

namespace drawing {

PropertyTable::PropertyTable() = default;

void PropertyTable::clear() {
    for (auto& text : texts) {
        text.reset();
    }
    for (auto& real : reals) {
        real = 0.0;
    }
}

bool PropertyTable::has_text() const {
    for (const auto& text : texts) {
        if (text) {
            return true;
        }
    }
    return false;
}

namespace {

// Drops the `consumed` bytes at the front of the window and tops it up from the file.
size_t advance_window(ByteSource& file, uint8_t* window, size_t n, size_t consumed) {
    std::memmove(window, window + consumed, n - consumed);
    n -= consumed;
    return n + file.read(window + n, kScanWindowSize - n);
}

// The first marker that starts at `from` or later.
std::optional<size_t> find_marker_from(const uint8_t* window, size_t n, size_t from) {
    const std::optional<size_t> found = find_marker(window + from, n - from);
    if (found) {
        return from + *found;
    }
    return std::nullopt;
}

// After a carry-over, the starts that lie wholly in the carried bytes were searched as part of
// the window before; only the last marker length less one of them may still hold a marker.
constexpr size_t kCarriedStartsSearched = kCarryOverSize - kMarkerLength + 1;

}  // namespace

bool PropertyTable::scan(ByteSource& file) {
    clear();
    // A negative stored start cannot be reached; it is treated like every other unusable start.
    int32_t start = locate_scan_start(file);
    if (start < 0) {
        start = kFallbackScanStart;
    }
    if (!file.seek_to(start)) {
        return false;
    }

    // The system copies a read fastest into a destination on a cache-line boundary: the window
    // starts on one, and so does every refill, which lands kCarryOverSize bytes in.
    constexpr size_t kLine = 64;
    static_assert(kCarryOverSize % kLine == 0);
    alignas(kLine) uint8_t window[kScanWindowSize];
    size_t n = file.read(window, sizeof window);
    size_t from = 0;
    while (n > 0) {
        for (auto marker = find_marker_from(window, n, from); marker;
             marker = find_marker(window, n)) {
            n = advance_window(file, window, n, *marker);
            // Decoding resumes the search where it stopped, so a marker inside a decoded text
            // never opens a block of its own.
            n = advance_window(file, window, n, decode_block(window, n, *this));
        }
        if (n < kScanWindowSize) {
            break;  // the file is exhausted
        }
        // Keep the last bytes: a marker that runs across the window's end is found whole next.
        std::memmove(window, window + kCarryOverRefill, kCarryOverSize);
        n = kCarryOverSize + file.read(window + kCarryOverSize, kCarryOverRefill);
        from = kCarriedStartsSearched;
    }
    return has_text();
}

}  // namespace drawing
