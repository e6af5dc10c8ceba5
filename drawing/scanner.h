// The search for property blocks: the marker, its skip table and the windowed file scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace drawing {

inline constexpr char kMarker[] = "KELPROPS COOKIE";
inline constexpr size_t kMarkerLength = 15;
static_assert(sizeof kMarker == kMarkerLength + 1);

inline constexpr size_t kScanWindowSize = 32768;
inline constexpr size_t kCarryOverSize = 1024;
inline constexpr size_t kCarryOverRefill = kScanWindowSize - kCarryOverSize;

// Indexed by a byte's unsigned value: how far the search may step when that byte lies under
// the marker's last position. Only the marker's last byte has 0.
using MarkerSkipTable = std::array<uint8_t, 256>;

// The one table of the process. It is constant-initialised, so it is complete before any code
// of the process runs and no two threads can race to build it.
const MarkerSkipTable& marker_skip_table();

// The first offset p at which bytes p to p + 14 all lie within the n valid bytes of `window`
// and equal the marker. Uses the fastest search the processor offers; every search gives the
// same result.
std::optional<size_t> find_marker(const uint8_t* window, size_t n);

// The portable search: steps by the skip table, compares the whole marker only where the byte
// under its last position is the marker's last byte.
std::optional<size_t> find_marker_skip(const uint8_t* window, size_t n);

// The SSE2 search, where the processor has SSE2 (a 32-bit x86 processor may not): 16 candidate
// starts at a time are filtered by the marker's first and last bytes, then compared whole.
// Null where it cannot run.
using MarkerSearch = std::optional<size_t> (*)(const uint8_t* window, size_t n);
MarkerSearch sse2_marker_search();

// The same with AVX2, 32 starts at a time, where the processor and the system support it.
MarkerSearch avx2_marker_search();

// The same with AVX-512 (its F and BW parts), 64 starts at a time.
MarkerSearch avx512_marker_search();

}  // namespace drawing
