// A drawing's preview block seen as a device-independent bitmap, and as a .bmp file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drawing/drawing.h"

namespace kelread {

// Fields of the block's BITMAPINFOHEADER. Present only when the block holds the whole 40-byte
// header and its size field says BITMAPINFOHEADER or one of its longer successors, which keep
// these fields in the same places.
struct BitmapInfo {
    int32_t width;
    int32_t height;  // negative for a top-down bitmap
    uint16_t bit_count;
};

std::optional<BitmapInfo> bitmap_info(const drawing::PreviewBitmap& preview);

inline constexpr uint32_t kBitmapFileHeaderSize = 14;

// The BITMAPFILEHEADER that turns the block into a .bmp file: its pixel offset counts the info
// header, the colour masks that BI_BITFIELDS puts after a 40-byte header, and the colour table.
// None when the block has no BITMAPINFOHEADER or is too short for what its header announces.
std::optional<std::array<uint8_t, kBitmapFileHeaderSize>> bitmap_file_header(
    const drawing::PreviewBitmap& preview);

// Writes the file header and the block to `path`. False when there is no file header for the
// block or the file cannot be written.
bool write_bitmap_file(const char* path, const drawing::PreviewBitmap& preview);

}  // namespace kelread
