#include "drawing/testing/picture_kinds.h"

#include <algorithm>

namespace drawing::fixtures {
namespace {

constexpr int32_t kWidth = 3;
constexpr int32_t kHeight = 2;

// Red, green, blue over white, black, yellow: channels of 0 and 255 only, which 5 bits hold.
const std::vector<uint32_t> kSix = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00};
const std::vector<uint32_t> kTwo = {0x102030, 0xFFEEDD, 0x102030, 0xFFEEDD, 0xFFEEDD, 0x102030};

uint32_t five_five_five(uint32_t rgb) {
    return (rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F);
}

PictureKind kind(uint16_t bits, bool top_down) {
    const std::vector<uint32_t>& pixels = bits == 1 ? kTwo : kSix;
    DibBuilder dib(kWidth, top_down ? -kHeight : kHeight, bits);
    std::vector<uint32_t> table;
    if (bits <= 8) {
        for (uint32_t rgb : pixels) {
            if (std::find(table.begin(), table.end(), rgb) == table.end()) {
                table.push_back(rgb);
                dib.colour(rgb);
            }
        }
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t stored = top_down ? y : kHeight - 1 - y;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t rgb = pixels[static_cast<size_t>(y * kWidth + x)];
            uint32_t value = rgb;
            if (bits <= 8) {
                value = static_cast<uint32_t>(std::find(table.begin(), table.end(), rgb) -
                                              table.begin());
            } else if (bits == 16) {
                value = five_five_five(rgb);
            }
            dib.pixel(x, stored, value);
        }
    }
    const std::string name =
        std::to_string(bits) + (top_down ? " bits top-down" : " bits bottom-up");
    return {name, dib.bytes(), kWidth, kHeight, pixels};
}

}  // namespace

std::vector<PictureKind> picture_kinds() {
    std::vector<PictureKind> kinds;
    for (bool top_down : {false, true}) {
        for (int bits : {1, 4, 8, 16, 24, 32}) {
            kinds.push_back(kind(static_cast<uint16_t>(bits), top_down));
        }
    }
    return kinds;
}

}  // namespace drawing::fixtures
