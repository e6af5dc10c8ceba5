// A small PNG encoder for pictures the tools capture: 8-bit RGB, no filtering, and deflate's
// stored blocks, so that it needs no compression library. Files come out larger than they need
// to be, and every image viewer opens them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png {

// `rgb` holds height rows of width pixels, top row first, 3 bytes (red, green, blue) a pixel.
// Empty for a zero or absurd size, or a pixel buffer that does not match it.
std::vector<uint8_t> encode_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

// Writes the encoded picture to `path`. False on any failure.
bool write_rgb(const std::string& path, uint32_t width, uint32_t height,
               const std::vector<uint8_t>& rgb);

// The standard checksums, exposed for the tests.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

}  // namespace png
