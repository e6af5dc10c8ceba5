#include "tools/png/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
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
    EXPECT_EQ(png::encode_rgb(2, 1, {255, 0, 0, 0, 0, 255}, png::kStored), expected);
}

TEST(PngWriterTest, LargePictureSpreadsItsRowsOverStoredBlocks) {
    const uint32_t width = 400;
    const uint32_t height = 200;
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 1200);
    }
    const std::vector<uint8_t> file = png::encode_rgb(width, height, rgb, png::kStored);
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

// The rows of a PNG file that this writer makes: every chunk's CRC checked, the IDAT data
// inflated by zlib, each row's filter byte checked and dropped. Empty when anything is wrong.
std::vector<uint8_t> decode_rows(const std::vector<uint8_t>& file, uint32_t& width,
                                 uint32_t& height) {
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) {
        return {};
    }
    std::vector<uint8_t> compressed;
    bool ended = false;
    size_t at = 8;
    while (!ended) {
        if (file.size() - at < 12) {
            return {};
        }
        const uint32_t size = u32be(file, at);
        if (file.size() - at - 12 < size ||
            u32be(file, at + 8 + size) != png::crc32(file.data() + at + 4, size + 4)) {
            return {};
        }
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const uint8_t* data = file.data() + at + 8;
        if (type == "IHDR" && size == 13) {
            width = u32be(file, at + 8);
            height = u32be(file, at + 12);
            if (!std::equal(data + 8, data + 13, std::vector<uint8_t>{8, 2, 0, 0, 0}.begin())) {
                return {};
            }
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data, data + size);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + size;
    }
    if (at != file.size()) {
        return {};
    }
    const size_t row_size = size_t{width} * 3;
    std::vector<uint8_t> raw((row_size + 1) * height + 1);  // one spare byte shows excess data
    uLongf raw_size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_size, compressed.data(),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        raw_size != raw.size() - 1) {
        return {};
    }
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < height; ++y) {
        const auto row = raw.begin() + static_cast<std::ptrdiff_t>(y * (row_size + 1));
        if (*row != 0) {
            return {};
        }
        rgb.insert(rgb.end(), row + 1, row + 1 + static_cast<std::ptrdiff_t>(row_size));
    }
    return rgb;
}

struct Picture {
    const char* name;
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> rgb;
};

std::vector<Picture> pictures() {
    std::vector<Picture> list;
    list.push_back({"one pixel", 1, 1, {12, 34, 56}});
    // The size of the captured previews: white paper, a dark frame and a blue band.
    Picture preview{"preview", 240, 180, std::vector<uint8_t>(240 * 180 * 3, 0xFF)};
    for (uint32_t y = 0; y < 180; ++y) {
        for (uint32_t x = 0; x < 240; ++x) {
            uint8_t* pixel = &preview.rgb[(y * 240 + x) * 3];
            if (x < 4 || y < 4 || x >= 236 || y >= 176) {
                pixel[0] = pixel[1] = pixel[2] = 0x20;
            } else if (y >= 80 && y < 90) {
                pixel[0] = 0x00, pixel[1] = 0x50, pixel[2] = 0xC8;
            }
        }
    }
    list.push_back(preview);
    // Noise that deflate cannot shrink: the stream grows a little instead.
    Picture noise{"noise", 97, 31, std::vector<uint8_t>(97 * 31 * 3)};
    uint32_t state = 12345;
    for (uint8_t& byte : noise.rgb) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    list.push_back(noise);
    return list;
}

TEST(PngWriterTest, PicturesInflateBackToTheirPixelsAtEveryLevel) {
    for (const Picture& picture : pictures()) {
        for (int level : {png::kStored, 1, 6, png::kSmallest}) {
            SCOPED_TRACE(std::string(picture.name) + ", level " + std::to_string(level));
            const std::vector<uint8_t> file =
                png::encode_rgb(picture.width, picture.height, picture.rgb, level);
            uint32_t width = 0;
            uint32_t height = 0;
            EXPECT_EQ(decode_rows(file, width, height), picture.rgb);
            EXPECT_EQ(width, picture.width);
            EXPECT_EQ(height, picture.height);
        }
    }
}

TEST(PngWriterTest, PreviewCompressesToUnderAKibibyteByDefault) {
    const Picture preview = pictures()[1];
    const std::vector<uint8_t> file = png::encode_rgb(preview.width, preview.height, preview.rgb);
    EXPECT_EQ(file, png::encode_rgb(preview.width, preview.height, preview.rgb, png::kSmallest));
    EXPECT_LT(file.size(), 1024u);
    // Stored, the same picture takes its full 3 bytes a pixel.
    EXPECT_GT(png::encode_rgb(preview.width, preview.height, preview.rgb, png::kStored).size(),
              240u * 180 * 3);
}

TEST(PngWriterTest, RefusesLevelsZlibDoesNotHave) {
    EXPECT_TRUE(png::encode_rgb(1, 1, {1, 2, 3}, -1).empty());
    EXPECT_TRUE(png::encode_rgb(1, 1, {1, 2, 3}, 10).empty());
}

TEST(PngWriterTest, RefusesSizesThatDoNotMatchThePixels) {
    EXPECT_TRUE(png::encode_rgb(0, 1, {}).empty());
    EXPECT_TRUE(png::encode_rgb(1, 0, {}).empty());
    EXPECT_TRUE(png::encode_rgb(2, 2, std::vector<uint8_t>(11)).empty());
    EXPECT_TRUE(png::encode_rgb(1u << 20, 1u << 20, {}).empty());
}

}  // namespace
