// The test writer itself: it must lay drawings out exactly as the format says, since every
// other test, the fuzz seeds and the sample drawings stand on it.
#include "drawing/testing/drawing_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "drawing/byte_order.h"

namespace drawing {
namespace {

using fixtures::Block;
using fixtures::Bytes;
using fixtures::DibBuilder;
using fixtures::DrawingBuilder;

TEST(DrawingBuilderTest, HeaderAndScanStartLayout) {
    const Bytes file = DrawingBuilder().scan_start(-7).image_offset(0x01020304).bytes();
    ASSERT_GE(file.size(), DrawingBuilder::kScanStartValueOffset + 4);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "QZ1015");
    EXPECT_NE(file[11], 0);
    EXPECT_EQ(read_u32le(&file[13]), 0x01020304u);
    EXPECT_EQ(read_i32le(&file[21]), 5);
    EXPECT_EQ(file[25 + 4 * 9], 5);
    EXPECT_EQ(read_u32le(&file[25 + 4 * 9 + 1]), DrawingBuilder::kScanStartSection);
    EXPECT_EQ(read_i32le(&file[DrawingBuilder::kScanStartSection + 11]), -7);
}

TEST(DrawingBuilderTest, ItemsOverwriteInOrderThenPadThenCut) {
    const Bytes file = DrawingBuilder()
                           .version("AB")
                           .raw_at(30, std::string_view("xyz"))
                           .raw_at(31, std::string_view("Q"))
                           .pad_to(40)
                           .bytes();
    EXPECT_EQ(file.size(), 40u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), std::string("AB\0\0\0\0", 6));
    EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 33), "xQz");
    EXPECT_EQ(DrawingBuilder().pad_to(40).cut_to(10).bytes().size(), 10u);
}

TEST(DrawingBuilderTest, BlockRecords) {
    const Block block = Block().title("Ab", 30).real(41, 2451545.5).code(5);
    const Bytes& b = block.bytes();
    ASSERT_EQ(b.size(), 15u + 7u + 10u + 2u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 15), "KELPROPS COOKIE");
    EXPECT_EQ(read_u16le(&b[15]), 2);
    EXPECT_EQ(read_u16le(&b[17]), 2);
    EXPECT_EQ(b[19], 30);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 22), "Ab");
    EXPECT_EQ(read_u16le(&b[22]), 41);
    EXPECT_EQ(read_f64le(&b[24]), 2451545.5);
    EXPECT_EQ(read_u16le(&b[32]), 5);

    const Bytes placed = DrawingBuilder().block(block).block(Block().end()).bytes();
    EXPECT_EQ(std::string(placed.begin() + 2048, placed.begin() + 2063), "KELPROPS COOKIE");
    EXPECT_EQ(placed.size(), 2048u + b.size() + 17u);
}

TEST(DrawingBuilderTest, PreviewLayout) {
    const Bytes data = fixtures::bytes_of("pixels");
    const Bytes file = DrawingBuilder().raw_at(99, Bytes{0}).preview(data).bytes();
    const uint32_t section = read_u32le(&file[13]);
    EXPECT_EQ(section, 100u);
    EXPECT_EQ(file[section + 20], 1);
    EXPECT_EQ(file[section + 21], 2);
    const auto start = static_cast<std::ptrdiff_t>(read_u32le(&file[section + 22]));
    EXPECT_EQ(read_u32le(&file[section + 26]), data.size());
    EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + 6), data);

    // An image offset given explicitly stands, whenever it is given.
    EXPECT_EQ(read_u32le(&DrawingBuilder().preview(data).image_offset(7).bytes()[13]), 7u);
    EXPECT_EQ(read_u32le(&DrawingBuilder().image_offset(7).preview(data).bytes()[13]), 7u);
}

TEST(DibBuilderTest, HeaderColourTableAndRows) {
    const Bytes dib = DibBuilder(3, -2, 8).colour(0x102030).colour(0xFFFFFF).pixel(2, 1, 1).bytes();
    ASSERT_EQ(dib.size(), 40u + 8u + 2u * 4u);
    EXPECT_EQ(read_u32le(&dib[0]), 40u);
    EXPECT_EQ(read_i32le(&dib[4]), 3);
    EXPECT_EQ(read_i32le(&dib[8]), -2);
    EXPECT_EQ(read_u16le(&dib[12]), 1);
    EXPECT_EQ(read_u16le(&dib[14]), 8);
    EXPECT_EQ(read_u32le(&dib[16]), 0u);
    EXPECT_EQ(read_u32le(&dib[32]), 2u);
    EXPECT_EQ((Bytes{dib[40], dib[41], dib[42], dib[43]}), (Bytes{0x30, 0x20, 0x10, 0}));
    EXPECT_EQ(dib[48 + 4 + 2], 1);

    const Bytes rgb = DibBuilder(1, 1, 24).pixel(0, 0, 0xAABBCC).bytes();
    ASSERT_EQ(rgb.size(), 44u);
    EXPECT_EQ((Bytes{rgb[40], rgb[41], rgb[42]}), (Bytes{0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(DibBuilder(9, 1, 1).row_stride(), 4u);
    EXPECT_EQ(DibBuilder(33, 1, 1).row_stride(), 8u);
    EXPECT_EQ(DibBuilder(5, 1, 4).pixel(1, 0, 0xA).bytes()[40], 0x0A);
}

}  // namespace
}  // namespace drawing
