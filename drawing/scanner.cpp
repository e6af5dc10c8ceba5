#include "drawing/scanner.h"

#include <cstring>

namespace drawing {
namespace {

constexpr MarkerSkipTable build_marker_skip_table() {
    MarkerSkipTable table{};
    for (auto& entry : table) {
        entry = static_cast<uint8_t>(kMarkerLength);
    }
    // A byte that occurs several times keeps the distance of its last occurrence.
    for (size_t j = 0; j < kMarkerLength; ++j) {
        table[static_cast<uint8_t>(kMarker[j])] = static_cast<uint8_t>(kMarkerLength - 1 - j);
    }
    return table;
}

constexpr MarkerSkipTable kMarkerSkipTable = build_marker_skip_table();

static_assert(kMarkerSkipTable[static_cast<uint8_t>('E')] == 0, "the last byte stops the skip");
static_assert(kMarkerSkipTable[static_cast<uint8_t>('K')] == 2,
              "a repeated byte keeps its last distance");
static_assert(kMarkerSkipTable[0] == kMarkerLength, "absent bytes skip the whole marker");

}  // namespace

const MarkerSkipTable& marker_skip_table() {
    return kMarkerSkipTable;
}

namespace {

// The processor's fastest search, chosen once: the scan asks for one at every window.
MarkerSearch fastest_marker_search() {
    if (const MarkerSearch avx512 = avx512_marker_search()) {
        return avx512;
    }
    if (const MarkerSearch avx2 = avx2_marker_search()) {
        return avx2;
    }
    if (const MarkerSearch sse2 = sse2_marker_search()) {
        return sse2;
    }
    return &find_marker_skip;
}

}  // namespace

std::optional<size_t> find_marker(const uint8_t* window, size_t n) {
    static const MarkerSearch search = fastest_marker_search();
    return search(window, n);
}

std::optional<size_t> find_marker_skip(const uint8_t* window, size_t n) {
    const MarkerSkipTable& skip = kMarkerSkipTable;
    size_t p = kMarkerLength - 1;
    for (;;) {
        while (p < n && skip[window[p]] != 0) {
            p += skip[window[p]];
        }
        if (p >= n) {
            return std::nullopt;
        }
        const size_t start = p - (kMarkerLength - 1);
        if (std::memcmp(window + start, kMarker, kMarkerLength) == 0) {
            return start;
        }
        ++p;
    }
}

}  // namespace drawing
