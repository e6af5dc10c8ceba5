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

// The bytes the scan searches: up to kScanWindowSize of the drawing, read forward. Where the
// source holds them in memory already (ReadAheadSource, MemorySource), the window is those
// bytes where they lie; otherwise, and wherever they do not lie in one piece, a copy of its own.
// The bytes, and the reads that give them, are the same either way.
class ScanWindow {
  public:
    explicit ScanWindow(ByteSource& file) : file_(file) {}
    ScanWindow(const ScanWindow&) = delete;
    ScanWindow& operator=(const ScanWindow&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return n_; }

    // Drops the `consumed` bytes at the front of the window and tops it up from the file.
    void advance(size_t consumed) {
        data_ += consumed;
        n_ -= consumed;
        size_t wanted = kScanWindowSize - n_;
        if (const uint8_t* in_place = file_.read_in_place_to_end(n_, wanted)) {
            data_ = in_place;
            n_ += wanted;
            return;
        }
        wanted = kScanWindowSize - n_;
        std::memmove(own_, data_, n_);
        data_ = own_;
        n_ += file_.read(own_ + n_, wanted);
    }

  private:
    ByteSource& file_;
    // The system copies a read fastest into a destination on a cache-line boundary: the copy
    // starts on one, and so does every refill after a carry-over, which lands kCarryOverSize
    // bytes in.
    static constexpr size_t kLine = 64;
    static_assert(kCarryOverSize % kLine == 0);
    alignas(kLine) uint8_t own_[kScanWindowSize];
    const uint8_t* data_ = own_;
    size_t n_ = 0;
};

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

    ScanWindow window(file);
    window.advance(0);
    size_t from = 0;
    while (window.size() > 0) {
        for (auto marker = find_marker_from(window.data(), window.size(), from); marker;
             marker = find_marker(window.data(), window.size())) {
            window.advance(*marker);
            // Decoding resumes the search where it stopped, so a marker inside a decoded text
            // never opens a block of its own.
            window.advance(decode_block(window.data(), window.size(), *this));
        }
        if (window.size() < kScanWindowSize) {
            break;  // the file is exhausted
        }
        // Keep the last bytes: a marker that runs across the window's end is found whole next.
        window.advance(kCarryOverRefill);
        from = kCarriedStartsSearched;
    }
    return has_text();
}

}  // namespace drawing
