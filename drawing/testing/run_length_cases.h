// Run-length previews (BI_RLE8 and BI_RLE4) with the pixels the preview control shows of them:
// well-formed codes and codes that run past a line, the picture or the data. For the picture
// decoder's tests, the control's and the thumbnail provider's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace drawing::fixtures {

struct RunLengthCase {
    std::string name;
    Bytes block;
    uint32_t width;
    uint32_t height;
    // Top row first, a character a pixel: a hexadecimal digit for that palette entry, '#' for an
    // index past the colour table (black), '.' for a pixel no code draws (the background).
    std::vector<std::string> rows;
};

// 4 × 3 pictures on 8 bits and 5 × 3 pictures on 4 bits, with sixteen colours, none of them
// white or black.
std::vector<RunLengthCase> run_length_cases();

// A case's rows as 0xRRGGBB pixels, top row first, the pixels no code draws `background`.
std::vector<uint32_t> run_length_pixels(const RunLengthCase& c, uint32_t background);

}  // namespace drawing::fixtures
