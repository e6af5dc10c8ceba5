#include <cstring>

#include "drawing/scanner.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define TESSARY_HAVE_SSE2_SEARCH 1
#endif

namespace drawing {

#ifdef TESSARY_HAVE_SSE2_SEARCH
namespace {

constexpr size_t kLastByte = kMarkerLength - 1;
constexpr size_t kLanes = 16;

// Lane k of the result is all ones when a marker may start at p + k: the bytes at p + k and
// p + k + 14 are the marker's first and last. Reads bytes p to p + 29.
__attribute__((target("sse2"))) inline __m128i candidates(const uint8_t* p, __m128i first,
                                                          __m128i last) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLastByte));
    return _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last));
}

// The first start among p to p + 15 whose whole marker matches.
__attribute__((target("sse2"))) inline std::optional<size_t> confirm(const uint8_t* window,
                                                                     size_t p, __m128i lanes) {
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(lanes)); mask != 0; mask &= mask - 1) {
        const size_t start = p + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(window + start + 1, kMarker + 1, kMarkerLength - 2) == 0) {
            return start;
        }
    }
    return std::nullopt;
}

__attribute__((target("sse2"))) std::optional<size_t> find_marker_sse2(const uint8_t* window,
                                                                       size_t n) {
    if (n < kMarkerLength) {
        return std::nullopt;
    }
    const __m128i first = _mm_set1_epi8(kMarker[0]);
    const __m128i last = _mm_set1_epi8(kMarker[kLastByte]);
    // Starts are tested 16 at a time while every byte a test reads is valid.
    const size_t vector_end = n - kLastByte;  // one past the last possible start
    size_t p = 0;
    // Four groups a round, with one branch for all of them: candidates are rare.
    for (; p + 4 * kLanes <= vector_end; p += 4 * kLanes) {
        const __m128i a = candidates(window + p, first, last);
        const __m128i b = candidates(window + p + kLanes, first, last);
        const __m128i c = candidates(window + p + 2 * kLanes, first, last);
        const __m128i d = candidates(window + p + 3 * kLanes, first, last);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(any) == 0) {
            continue;
        }
        const __m128i groups[] = {a, b, c, d};
        for (size_t g = 0; g < 4; ++g) {
            if (const auto found = confirm(window, p + g * kLanes, groups[g])) {
                return found;
            }
        }
    }
    for (; p + kLanes <= vector_end; p += kLanes) {
        if (const auto found = confirm(window, p, candidates(window + p, first, last))) {
            return found;
        }
    }
    // The starts left over are fewer than 16: the portable search takes them.
    const std::optional<size_t> rest = find_marker_skip(window + p, n - p);
    if (rest) {
        return p + *rest;
    }
    return std::nullopt;
}

}  // namespace

MarkerSearch sse2_marker_search() {
#ifdef __SSE2__
    return &find_marker_sse2;
#else
    // A 32-bit build runs on processors without SSE2 too; ask this one.
    return __builtin_cpu_supports("sse2") ? &find_marker_sse2 : nullptr;
#endif
}

#else

MarkerSearch sse2_marker_search() {
    return nullptr;
}

#endif

}  // namespace drawing
