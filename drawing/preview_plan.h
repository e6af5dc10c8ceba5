// What the preview control draws for a stored bitmap and a bounds rectangle, worked out without
// the graphics interface: which bytes are the bitmap's pixels, and where and how large it goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drawing {

struct PlanBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct PreviewPlan {
    // False when the block is not a bitmap that can be drawn without reading past its end.
    bool draw = false;
    // The destination rectangle.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The whole picture is the source; its height is absolute, whichever way the rows run.
    int32_t source_width = 0;
    int32_t source_height = 0;
    // Where the pixel bits start in the block.
    uint32_t bits_offset = 0;
};

// `block` holds a device-independent bitmap without file header (a 40-byte BITMAPINFOHEADER,
// the colour table, the pixels), `size` bytes long. The picture keeps its proportions, is scaled
// to fit the bounds and centred in them. Nothing is drawn for a block too short for the header,
// its colour table or its pixels, for a bit count a device-independent bitmap cannot have, or
// for a width or height of 0.
PreviewPlan plan_preview(const uint8_t* block, size_t size, const PlanBounds& bounds);

}  // namespace drawing
