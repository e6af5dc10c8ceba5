#include "drawing/picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/picture_kinds.h"
#include "drawing/testing/run_length_cases.h"

namespace {

using drawing::PictureSize;
using drawing::PreviewPicture;
using drawing::fixtures::AllocationWatch;
using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::RunLengthCodes;
using drawing::fixtures::with_u32;

constexpr uint32_t kSentinel = 0x12345678;

// The picture drawn at `size` into rows two pixels wider than it, which must stay untouched;
// 0xRRGGBB pixels, top row first.
std::vector<uint32_t> drawn(const PreviewPicture& picture, PictureSize size) {
    const size_t stride = size_t{size.width} + 2;
    std::vector<uint32_t> rows(stride * size.height, kSentinel);
    EXPECT_TRUE(picture.draw(size, rows.data(), stride));
    std::vector<uint32_t> out;
    for (size_t y = 0; y < size.height; ++y) {
        for (size_t x = 0; x < stride; ++x) {
            const uint32_t pixel = rows[y * stride + x];
            if (x >= size.width) {
                EXPECT_EQ(pixel, kSentinel) << "row " << y << " written past its width";
                continue;
            }
            EXPECT_EQ(pixel & 0xFF000000u, drawing::kOpaque);
            out.push_back(pixel & 0xFFFFFF);
        }
    }
    return out;
}

TEST(PictureTest, EveryKindDrawsItsOwnPixelsAtItsOwnSize) {
    for (const auto& kind : drawing::fixtures::picture_kinds()) {
        SCOPED_TRACE(kind.name);
        const auto picture = PreviewPicture::open(kind.block.data(), kind.block.size());
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width(), 3u);
        ASSERT_EQ(picture->height(), 2u);
        EXPECT_EQ(drawn(*picture, {3, 2}), kind.pixels);
        // The same through the RGB form.
        std::vector<uint8_t> rgb(3 * 2 * 3);
        ASSERT_TRUE(picture->draw_rgb({3, 2}, rgb.data()));
        for (size_t i = 0; i < kind.pixels.size(); ++i) {
            EXPECT_EQ(uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2],
                      kind.pixels[i]);
        }
    }
}

TEST(PictureTest, RunLengthPicturesDrawWhatTheirCodesDrawOnTheBackground) {
    constexpr uint32_t kBackground = 0xABCDEF;
    for (const auto& c : drawing::fixtures::run_length_cases()) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that the sanitizer sees a read past the block.
        const std::unique_ptr<uint8_t[]> block(new uint8_t[c.block.size()]);
        std::copy(c.block.begin(), c.block.end(), block.get());
        const auto picture = PreviewPicture::open(block.get(), c.block.size(), kBackground);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width(), c.width);
        ASSERT_EQ(picture->height(), c.height);
        EXPECT_EQ(drawn(*picture, {c.width, c.height}), run_length_pixels(c, kBackground));
    }
}

TEST(PictureTest, RunLengthPicturesThatCannotBeDecodedInMemoryAreNotDrawn) {
    const Bytes block = DibBuilder(100, 100, 8)
                            .colour(0xFF0000)
                            .run_length(RunLengthCodes().run(9, 0).bytes())
                            .bytes();
    const auto picture = PreviewPicture::open(block.data(), block.size());
    ASSERT_TRUE(picture);
    uint32_t pixel = 0;
    AllocationWatch watch(100 * 100 * 2);
    EXPECT_FALSE(picture->draw({1, 1}, &pixel, 1));
    EXPECT_EQ(watch.refused_count(), 1u);
}

TEST(PictureTest, ScalesByAveragingTheAreaEachPixelCovers) {
    const Bytes two = DibBuilder(2, -1, 24).pixel(0, 0, 0xFF0000).pixel(1, 0, 0x0000FF).bytes();
    DibBuilder square(4, -2, 24);
    square.pixel(0, 0, 0x000000).pixel(1, 0, 0x040404).pixel(0, 1, 0x080808).pixel(1, 1, 0x0C0C0C);
    square.pixel(2, 0, 0xFF0000).pixel(3, 0, 0xFF0000).pixel(2, 1, 0x0000FF).pixel(3, 1, 0x0000FF);
    const struct {
        const char* name;
        Bytes block;
        PictureSize size;
        std::vector<uint32_t> pixels;
    } cases[] = {
        // A whole-number enlargement repeats each pixel.
        {"twice",
         two,
         {4, 2},
         {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF,  //
          0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}},
        // 2 into 3: the middle pixel covers half of each (127.5 rounds up).
        {"one and a half", two, {3, 1}, {0xFF0000, 0x800080, 0x0000FF}},
        // Halved: each pixel the mean of a 2 × 2 square.
        {"halved", square.bytes(), {2, 1}, {0x060606, 0x800080}},
        {"to one pixel", square.bytes(), {1, 1}, {0x430343}},
        // A pixel no run-length code draws is the background (white) and averaged as such.
        {"skipped pixels",
         DibBuilder(2, 1, 8)
             .colour(0x0000FF)
             .run_length(RunLengthCodes().run(1, 0).end_of_bitmap().bytes())
             .bytes(),
         {1, 1},
         {0x8080FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = PreviewPicture::open(c.block.data(), c.block.size());
        ASSERT_TRUE(picture);
        EXPECT_EQ(drawn(*picture, c.size), c.pixels);
    }
}

TEST(PictureTest, FitsAsThePreviewControlDoes) {
    const struct {
        const char* name;
        Bytes block;
        PictureSize box;
        PictureSize fitted;
    } cases[] = {
        {"wide into a square", DibBuilder(100, 50, 24).bytes(), {300, 300}, {300, 150}},
        {"wide into a tall box", DibBuilder(100, -50, 24).bytes(), {50, 200}, {50, 25}},
        // 0.7 in single precision is a little below 0.7: 6 pixels, not 7.
        {"single-precision width scale", DibBuilder(10, 10, 24).bytes(), {7, 100}, {6, 6}},
        {"a sliver keeps a pixel", DibBuilder(300, 1, 24).bytes(), {100, 100}, {100, 1}},
        {"the largest box",
         DibBuilder(1, 1, 24).bytes(),
         {0xFFFFFFFF, 0x7FFFFFFF},
         {0x7FFFFFFF, 0x7FFFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = PreviewPicture::open(c.block.data(), c.block.size());
        ASSERT_TRUE(picture);
        const PictureSize fitted = picture->fit(c.box);
        EXPECT_EQ(fitted.width, c.fitted.width);
        EXPECT_EQ(fitted.height, c.fitted.height);
    }
}

TEST(PictureTest, ALargeBitmapScalesDownWithinItsOwnBytes) {
    // 1001 × 799, bottom-up, rows padded by one byte, in a heap block of exactly its size: the
    // sanitizer sees any read past it. The left half is red, the right blue.
    DibBuilder dib(1001, 799, 24);
    for (int32_t row = 0; row < 799; ++row) {
        for (int32_t x = 0; x < 1001; ++x) {
            dib.pixel(x, row, x < 500 ? 0xFF0000 : 0x0000FF);
        }
    }
    const Bytes bytes = dib.bytes();
    const std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    const auto picture = PreviewPicture::open(block.get(), bytes.size());
    ASSERT_TRUE(picture);
    const PictureSize fitted = picture->fit({128, 128});
    // The width scale 128 / 1001 in single precision is a little below: 127 pixels.
    ASSERT_EQ(fitted.width, 127u);
    ASSERT_EQ(fitted.height, 102u);
    const std::vector<uint32_t> pixels = drawn(*picture, fitted);
    for (size_t y = 0; y < fitted.height; ++y) {
        EXPECT_EQ(pixels[y * 127], 0xFF0000u);
        EXPECT_EQ(pixels[y * 127 + 126], 0x0000FFu);
        // The column over the edge (source columns 496 to 503) mixes both, by the share of each.
        const uint32_t mixed = pixels[y * 127 + 63];
        EXPECT_GT(mixed >> 16, 0u);
        EXPECT_GT(mixed & 0xFF, 0u);
    }
}

TEST(PictureTest, RefusesWhatThePreviewControlRefusesAndWhatItCannotDecode) {
    const Bytes good = DibBuilder(4, 4, 24).bytes();
    const Bytes codes = RunLengthCodes().run(4, 1).end_of_bitmap().bytes();
    const Bytes rle8 = DibBuilder(4, 4, 8).colour(0).colour(1).run_length(codes).bytes();
    const Bytes rle4 = DibBuilder(4, 4, 4).colour(0).colour(1).run_length(codes).bytes();
    // The largest run-length picture decoded is 8192 × 8192.
    ASSERT_TRUE(
        PreviewPicture::open(with_u32(with_u32(rle8, 4, 8192), 8, 8192).data(), rle8.size()));
    const struct {
        const char* name;
        Bytes block;
    } cases[] = {
        {"empty", {}},
        {"header cut", cut(good, 39)},
        {"last row cut", cut(good, good.size() - 1)},
        {"table cut", DibBuilder(2, 2, 8).colours_used(0).bytes()},
        {"table after a longer header cut",
         with_u32(DibBuilder(2, 2, 8).colour(0).colour(1).bytes(), 0, 108)},
        {"header size past the block", with_u32(good, 0, 0x7FFFFFFF)},
        {"core header", with_u32(good, 0, 12)},
        {"forged height", with_u32(good, 8, 0x7FFFFFFF)},
        {"most negative height", with_u32(good, 8, 0x80000000)},
        {"forged width", with_u32(good, 4, 0x7FFFFFFF)},
        {"zero width", with_u32(good, 4, 0)},
        {"zero height", with_u32(good, 8, 0)},
        {"negative width", with_u32(good, 4, 0xFFFFFFF0)},
        {"huge colours used", with_u32(good, 32, 0xFFFFFFFF)},
        {"bit count 2", DibBuilder(4, 4, 2).bytes()},
        {"bit count 7", with_u32(good, 12, 0x00070001)},
        {"masks cut", with_u32(cut(DibBuilder(1, 1, 32).bytes(), 44), 16, 3)},
        // Run-length codes the graphics interface does not draw: stored top-down, or for the
        // other bit count.
        {"run-length top-down", with_u32(rle8, 8, static_cast<uint32_t>(-4))},
        {"run-length 8 on 4 bits", with_u32(rle4, 16, 1)},
        {"run-length 4 on 8 bits", with_u32(rle8, 16, 2)},
        {"run-length codes past the block",
         with_u32(rle8, 20, static_cast<uint32_t>(codes.size() + 1))},
        // Drawn by the graphics interface, but more than this decoder takes.
        {"run-length picture over the bound", with_u32(with_u32(rle8, 4, 8192), 8, 8193)},
        // No pixels of ours to decode.
        {"JPEG", with_u32(rle8, 16, 4)},
        {"PNG", with_u32(rle8, 16, 5)},
        {"masks on 24 bits", with_u32(DibBuilder(8, 4, 24).bytes(), 16, 3)},
        {"masks on 8 bits", with_u32(DibBuilder(4, 4, 8).colour(0).bytes(), 16, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PreviewPicture::open(c.block.data(), c.block.size()));
    }
    EXPECT_FALSE(PreviewPicture::open(nullptr, 0));
}

}  // namespace
