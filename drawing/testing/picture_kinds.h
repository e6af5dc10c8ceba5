// Every kind of stored preview that the preview control draws, each holding the same small
// picture, with the pixels it shows: for the picture decoder's tests and the thumbnail
// provider's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace drawing::fixtures {

struct PictureKind {
    std::string name;
    Bytes block;
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
};

// 1, 4 and 8 bits with a colour table, 16 bits 5-5-5, 24 and 32 bits; each stored bottom-up and
// top-down. A 3 × 2 picture of six colours that every kind holds exactly (the 1-bit kinds two of
// them).
std::vector<PictureKind> picture_kinds();

}  // namespace drawing::fixtures
