// A small PNG encoder for pictures the tools capture and the thumbnails they make: 8-bit RGB,
// no row filtering, compressed by zlib. Previews are mostly flat areas of a few colours, which
// deflate packs into a few hundred bytes without any filter's help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace png {

// zlib's levels: 0 stores the rows as they are, 9 packs them hardest.
inline constexpr int kStored = 0;
inline constexpr int kSmallest = 9;

// `rgb` holds height rows of width pixels, top row first, 3 bytes (red, green, blue) a pixel.
// Empty for a zero or absurd size, a pixel buffer that does not match it, a level outside 0 to
// 9, or when zlib runs out of memory.
std::vector<uint8_t> encode_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
std::vector<uint8_t> encode_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                                int level);

#ifdef _WIN32
// Writes the picture, encoded at the smallest level, to `path` (UTF-16, as Windows names files,
// so that any name works). False on any failure; a file only partly written is removed.
bool write_rgb(const wchar_t* path, uint32_t width, uint32_t height,
               const std::vector<uint8_t>& rgb);
#endif

// The standard checksums (zlib's), exposed for the tests.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

}  // namespace png
