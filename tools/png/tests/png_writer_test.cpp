#include "tools/png/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t u32be(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST(PngWriterTest, ChecksumsMatchTheirStandardValues) {
    const uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(png::crc32(iend, 4), 0xAE426082u);
    const uint8_t word[] = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
    EXPECT_EQ(png::adler32(word, sizeof word), 0x11E60398u);
}

TEST(PngWriterTest, SmallPictureIsByteForByteWhatZlibStoresAtLevelZero) {
    // A red and a blue pixel; the expected file was made with zlib.compress(raw, 0).
    const std::vector<uint8_t> expected = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B,
        0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x07,
        0x00, 0xF8, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x01, 0xFF, 0x55,
        0x36, 0xBA, 0xC7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(png::encode_rgb(2, 1, {255, 0, 0, 0, 0, 255}), expected);
}

TEST(PngWriterTest, LargePictureSpreadsItsRowsOverStoredBlocks) {
    const uint32_t width = 400;
    const uint32_t height = 200;
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 1200);
    }
    const std::vector<uint8_t> file = png::encode_rgb(width, height, rgb);
    ASSERT_FALSE(file.empty());

    // The IDAT chunk follows the 8-byte signature and the 25-byte IHDR chunk.
    const size_t idat = 8 + 25;
    const uint32_t idat_size = u32be(file, idat);
    ASSERT_EQ(std::string(file.begin() + idat + 4, file.begin() + idat + 8), "IDAT");
    const uint8_t* data = file.data() + idat + 8;
    EXPECT_EQ(u32be(file, idat + 8 + idat_size), png::crc32(file.data() + idat + 4, idat_size + 4));

    // Walk the stored blocks and put the rows back together.
    std::vector<uint8_t> raw;
    size_t at = 2;
    bool last = false;
    while (!last) {
        ASSERT_LT(at + 5, idat_size);
        last = data[at] == 1;
        const uint16_t length = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
        const uint16_t check = static_cast<uint16_t>(data[at + 3] | data[at + 4] << 8);
        ASSERT_EQ(static_cast<uint16_t>(~length), check);
        raw.insert(raw.end(), data + at + 5, data + at + 5 + length);
        at += 5 + length;
    }
    ASSERT_EQ(at + 4, idat_size);
    EXPECT_EQ(u32be(file, idat + 8 + at), png::adler32(raw.data(), raw.size()));

    ASSERT_EQ(raw.size(), (size_t{width} * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = y * (size_t{width} * 3 + 1);
        ASSERT_EQ(raw[row], 0) << "filter of row " << y;
        ASSERT_TRUE(std::equal(raw.begin() + static_cast<std::ptrdiff_t>(row + 1),
                               raw.begin() + static_cast<std::ptrdiff_t>(row + 1 + width * 3),
                               rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y} * width * 3)));
    }
}

TEST(PngWriterTest, RefusesSizesThatDoNotMatchThePixels) {
    EXPECT_TRUE(png::encode_rgb(0, 1, {}).empty());
    EXPECT_TRUE(png::encode_rgb(1, 0, {}).empty());
    EXPECT_TRUE(png::encode_rgb(2, 2, std::vector<uint8_t>(11)).empty());
    EXPECT_TRUE(png::encode_rgb(1u << 20, 1u << 20, {}).empty());
}

}  // namespace
