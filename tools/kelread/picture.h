// A preview block decoded into RGB pixels, for the PNG files kelread writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "drawing/drawing.h"

namespace kelread {

struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // top row first, red, green, blue
};

// The pixels of the preview as the preview control shows it (drawing::PreviewPicture): 1, 4 or
// 8 bits with a colour table, 16 or 32 bits as 5-5-5 / 8-8-8 or with colour masks, 24 bits;
// bottom-up or top-down; run-length codes on 8 and 4 bits, the pixels they skip white (the
// default window colour). None for every block the control refuses, for pixels the decoder does
// not take, and for pictures larger than 16384 pixels a side.
std::optional<RgbPicture> decode_preview(const drawing::PreviewBitmap& preview);

}  // namespace kelread
