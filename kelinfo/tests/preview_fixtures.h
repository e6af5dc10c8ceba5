// Preview bitmaps for the control's tests: two bands, the top one red and the bottom one blue as
// the picture is shown, in any of the stored forms.
#pragma once

#include <cstdint>

#include "drawing/testing/drawing_builder.h"

inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kBlue = 0x0000FF;
// The canvas's own colour, which no test picture uses.
inline constexpr uint32_t kBackground = 0x00FF00;

// `height` negative for rows stored top-down. Palette bitmaps hold red and blue at `red_index`
// and red_index + 1 of a table of `colours` grey entries (biClrUsed = `used`).
drawing::fixtures::Bytes two_bands(int32_t width, int32_t height, uint16_t bits,
                                   uint32_t colours = 0, uint32_t used = 0, uint32_t red_index = 0);

// A single colour.
drawing::fixtures::Bytes solid(int32_t width, int32_t height, uint32_t rgb);

// True when each channel of `pixel` lies within 8 of `expected` (16-bit pixels lose low bits).
bool near_colour(uint32_t pixel, uint32_t expected);
