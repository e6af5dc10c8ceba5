// The vector marker searches. Each tests many candidate starts at once by the marker's first
// and last bytes (14 apart) and compares the whole marker only where both match; the starts
// left over at the end go to the portable skip search. Every function that uses an instruction
// set carries it as its own target, so the file builds for any x86 processor and the caller
// picks a search by what the processor it runs on has.
#include <cstring>

#include "drawing/scanner.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARY_HAVE_VECTOR_SEARCH 1
#endif

namespace drawing {

#ifdef TESSARY_HAVE_VECTOR_SEARCH
namespace {

constexpr size_t kLastByte = kMarkerLength - 1;

// The first start p + k, for each bit k of `mask`, at which the whole marker lies.
inline std::optional<size_t> confirm(const uint8_t* window, size_t p, uint32_t mask) {
    for (; mask != 0; mask &= mask - 1) {
        const size_t start = p + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(window + start + 1, kMarker + 1, kMarkerLength - 2) == 0) {
            return start;
        }
    }
    return std::nullopt;
}

// The starts from p on, fewer than one vector's worth, by the skip search.
inline std::optional<size_t> search_the_rest(const uint8_t* window, size_t n, size_t p) {
    const std::optional<size_t> rest = find_marker_skip(window + p, n - p);
    if (rest) {
        return p + *rest;
    }
    return std::nullopt;
}

// Lane k is all ones when a marker may start at p + k. Reads bytes p to p + 29.
__attribute__((target("sse2"))) inline __m128i candidates_16(const uint8_t* p, __m128i first,
                                                             __m128i last) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLastByte));
    return _mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last));
}

__attribute__((target("sse2"))) inline uint32_t mask_16(__m128i lanes) {
    return static_cast<uint32_t>(_mm_movemask_epi8(lanes));
}

__attribute__((target("sse2"))) std::optional<size_t> find_marker_sse2(const uint8_t* window,
                                                                       size_t n) {
    constexpr size_t kLanes = 16;
    if (n < kMarkerLength) {
        return std::nullopt;
    }
    const __m128i first = _mm_set1_epi8(kMarker[0]);
    const __m128i last = _mm_set1_epi8(kMarker[kLastByte]);
    // Starts are tested while every byte a test reads is valid.
    const size_t vector_end = n - kLastByte;  // one past the last possible start
    size_t p = 0;
    // Four groups a round, with one branch for all of them: candidates are rare.
    for (; p + 4 * kLanes <= vector_end; p += 4 * kLanes) {
        const __m128i a = candidates_16(window + p, first, last);
        const __m128i b = candidates_16(window + p + kLanes, first, last);
        const __m128i c = candidates_16(window + p + 2 * kLanes, first, last);
        const __m128i d = candidates_16(window + p + 3 * kLanes, first, last);
        if (mask_16(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
            continue;
        }
        const __m128i groups[] = {a, b, c, d};
        for (size_t g = 0; g < 4; ++g) {
            if (const auto found = confirm(window, p + g * kLanes, mask_16(groups[g]))) {
                return found;
            }
        }
    }
    for (; p + kLanes <= vector_end; p += kLanes) {
        if (const auto found =
                confirm(window, p, mask_16(candidates_16(window + p, first, last)))) {
            return found;
        }
    }
    return search_the_rest(window, n, p);
}

__attribute__((target("avx2"))) inline __m256i candidates_32(const uint8_t* p, __m256i first,
                                                             __m256i last) {
    const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kLastByte));
    return _mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(tails, last));
}

__attribute__((target("avx2"))) inline uint32_t mask_32(__m256i lanes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}

// As the SSE2 search, 32 starts a group.
__attribute__((target("avx2"))) std::optional<size_t> find_marker_avx2(const uint8_t* window,
                                                                       size_t n) {
    constexpr size_t kLanes = 32;
    if (n < kMarkerLength) {
        return std::nullopt;
    }
    const __m256i first = _mm256_set1_epi8(kMarker[0]);
    const __m256i last = _mm256_set1_epi8(kMarker[kLastByte]);
    const size_t vector_end = n - kLastByte;
    size_t p = 0;
    for (; p + 4 * kLanes <= vector_end; p += 4 * kLanes) {
        const __m256i a = candidates_32(window + p, first, last);
        const __m256i b = candidates_32(window + p + kLanes, first, last);
        const __m256i c = candidates_32(window + p + 2 * kLanes, first, last);
        const __m256i d = candidates_32(window + p + 3 * kLanes, first, last);
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                               _mm256_set1_epi8(-1))) {
            continue;
        }
        const __m256i groups[] = {a, b, c, d};
        for (size_t g = 0; g < 4; ++g) {
            if (const auto found = confirm(window, p + g * kLanes, mask_32(groups[g]))) {
                return found;
            }
        }
    }
    for (; p + kLanes <= vector_end; p += kLanes) {
        if (const auto found =
                confirm(window, p, mask_32(candidates_32(window + p, first, last)))) {
            return found;
        }
    }
    return search_the_rest(window, n, p);
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t candidates_64(const uint8_t* p,
                                                                          __m512i first,
                                                                          __m512i last) {
    const __m512i heads = _mm512_loadu_si512(p);
    const __m512i tails = _mm512_loadu_si512(p + kLastByte);
    return _mm512_cmpeq_epi8_mask(heads, first) & _mm512_cmpeq_epi8_mask(tails, last);
}

// The first start p + k, for each bit k of a 64-bit `mask`, at which the whole marker lies.
inline std::optional<size_t> confirm_64(const uint8_t* window, size_t p, uint64_t mask) {
    if (const auto low = confirm(window, p, static_cast<uint32_t>(mask))) {
        return low;
    }
    return confirm(window, p + 32, static_cast<uint32_t>(mask >> 32));
}

// As the AVX2 search, 64 starts a group, the lanes compared straight into mask registers.
__attribute__((target("avx512f,avx512bw"))) std::optional<size_t> find_marker_avx512(
    const uint8_t* window, size_t n) {
    constexpr size_t kLanes = 64;
    if (n < kMarkerLength) {
        return std::nullopt;
    }
    const __m512i first = _mm512_set1_epi8(kMarker[0]);
    const __m512i last = _mm512_set1_epi8(kMarker[kLastByte]);
    const size_t vector_end = n - kLastByte;
    size_t p = 0;
    for (; p + 4 * kLanes <= vector_end; p += 4 * kLanes) {
        const uint64_t a = candidates_64(window + p, first, last);
        const uint64_t b = candidates_64(window + p + kLanes, first, last);
        const uint64_t c = candidates_64(window + p + 2 * kLanes, first, last);
        const uint64_t d = candidates_64(window + p + 3 * kLanes, first, last);
        if ((a | b | c | d) == 0) {
            continue;
        }
        const uint64_t groups[] = {a, b, c, d};
        for (size_t g = 0; g < 4; ++g) {
            if (const auto found = confirm_64(window, p + g * kLanes, groups[g])) {
                return found;
            }
        }
    }
    for (; p + kLanes <= vector_end; p += kLanes) {
        if (const auto found = confirm_64(window, p, candidates_64(window + p, first, last))) {
            return found;
        }
    }
    return search_the_rest(window, n, p);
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

MarkerSearch avx2_marker_search() {
    // The runtime also checks that the system saves the AVX registers (Windows XP does not).
    return __builtin_cpu_supports("avx2") ? &find_marker_avx2 : nullptr;
}

MarkerSearch avx512_marker_search() {
    // As for AVX2, the runtime's answer includes the system's saving of the 512-bit registers.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               ? &find_marker_avx512
               : nullptr;
}

#else

MarkerSearch sse2_marker_search() {
    return nullptr;
}

MarkerSearch avx2_marker_search() {
    return nullptr;
}

MarkerSearch avx512_marker_search() {
    return nullptr;
}

#endif

}  // namespace drawing
