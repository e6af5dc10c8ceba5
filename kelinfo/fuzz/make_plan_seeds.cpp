// make_plan_seeds DIR: writes the seed corpus of the preview-plan target into DIR: bounds
// rectangles followed by bitmaps from the test drawing writer, one for each colour-table rule,
// row order and fit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;

struct Seed {
    std::string name;
    int32_t bounds[4];
    Bytes block;
};

Bytes palette(int32_t width, int32_t height, uint16_t bits, int colours) {
    DibBuilder builder(width, height, bits);
    for (int i = 0; i < colours; ++i) {
        builder.colour(static_cast<uint32_t>(i) * 0x010101u);
    }
    return builder.fill(1).bytes();
}

Bytes with_input(const Seed& seed) {
    Bytes input;
    for (const int32_t value : seed.bounds) {
        const uint32_t word = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            input.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    input.insert(input.end(), seed.block.begin(), seed.block.end());
    return input;
}

std::vector<Seed> seeds() {
    return {
        {"8-bit-wide", {0, 0, 300, 300}, palette(100, 50, 8, 256)},
        {"8-bit-16-used",
         {10, 20, 60, 220},
         DibBuilder(100, 50, 8).colour(0).colours_used(16).bytes()},
        {"1-bit", {0, 0, 7, 100}, palette(10, 10, 1, 2)},
        {"4-bit", {-5, -5, 40, 30}, palette(9, 3, 4, 16)},
        {"16-bit", {0, 0, 64, 64}, DibBuilder(5, 7, 16).fill(0x7C00).bytes()},
        {"24-bit-top-down", {0, 0, 200, 100}, DibBuilder(6, -4, 24).fill(0xFF0000).bytes()},
        {"32-bit", {100, 100, 50, 50}, DibBuilder(3, 3, 32).fill(0x00FF00).bytes()},
        {"bit-fields", {0, 0, 32, 32}, DibBuilder(2, 2, 16).compression(3).bytes()},
        {"run-length", {0, 0, 32, 32}, DibBuilder(4, 4, 8).compression(1).colour(0).bytes()},
        {"huge-bounds", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, palette(2, 2, 8, 2)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_plan_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = !error;
    for (const Seed& seed : seeds()) {
        ok = ok && drawing::fixtures::write_file(dir / seed.name, with_input(seed));
    }
    if (!ok) {
        std::fprintf(stderr, "make_plan_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
