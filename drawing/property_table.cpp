#include <cstring>

#include "drawing/decoder.h"
#include "drawing/drawing.h"
#include "drawing/file_io.h"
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
size_t advance_window(DescriptorFile& file, uint8_t* window, size_t n, size_t consumed) {
    std::memmove(window, window + consumed, n - consumed);
    n -= consumed;
    return n + file.read(window + n, kScanWindowSize - n);
}

}  // namespace

bool PropertyTable::scan_file(const char* path) {
    clear();
    DescriptorFile file;
    if (!file.open(path)) {
        return false;
    }
    // A negative stored start cannot be reached; it is treated like every other unusable start.
    int32_t start = locate_scan_start(file);
    if (start < 0) {
        start = kFallbackScanStart;
    }
    if (!file.seek_to(start)) {
        return false;
    }

    uint8_t window[kScanWindowSize];
    size_t n = file.read(window, sizeof window);
    while (n > 0) {
        for (auto marker = find_marker(window, n); marker; marker = find_marker(window, n)) {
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
    }
    return has_text();
}

}  // namespace drawing
