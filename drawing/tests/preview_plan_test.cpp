#include "drawing/preview_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::PlanBounds;
using drawing::PreviewPlan;
using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::with_u32;

Bytes with_u16(Bytes block, size_t offset, uint16_t value) {
    block[offset] = static_cast<uint8_t>(value);
    block[offset + 1] = static_cast<uint8_t>(value >> 8);
    return block;
}

Bytes palette_bitmap(int32_t width, int32_t height, uint16_t bits, int colours, uint32_t used) {
    DibBuilder builder(width, height, bits);
    for (int i = 0; i < colours; ++i) {
        builder.colour(static_cast<uint32_t>(i));
    }
    return builder.colours_used(used).bytes();
}

const Bytes k24 = DibBuilder(100, 50, 24).bytes();

struct PlanCase {
    std::string name;
    Bytes block;
    PlanBounds bounds;
    PreviewPlan expected;
};

// GoogleTest names a failing case by its parameter; by default it would dump the struct's bytes,
// padding included, which memory checkers rightly report as uninitialised.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

PreviewPlan drawn(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_width,
                  int32_t source_height, uint32_t bits_offset) {
    return PreviewPlan{true, x, y, width, height, source_width, source_height, bits_offset};
}

const PreviewPlan kNotDrawn{};

std::vector<PlanCase> plan_cases() {
    const Bytes rle = DibBuilder(4, 4, 8).compression(1).colour(0).colour(1).bytes();
    return {
        // Scale and centring.
        {"WideIntoSquare", k24, {0, 0, 300, 300}, drawn(0, 75, 300, 150, 100, 50, 40)},
        {"WideIntoTall", k24, {10, 20, 60, 220}, drawn(10, 107, 50, 25, 100, 50, 40)},
        // 0.7 in single precision is a little below 0.7: 6 pixels, not 7.
        {"SinglePrecisionWidthScale",
         DibBuilder(10, 10, 24).bytes(),
         {0, 0, 7, 100},
         drawn(0, 47, 6, 6, 10, 10, 40)},
        {"TieTakesWidthScale",
         DibBuilder(10, 10, 24).bytes(),
         {5, 5, 25, 25},
         drawn(5, 5, 20, 20, 10, 10, 40)},
        {"TopDownScaledByAbsoluteHeight",
         DibBuilder(100, -50, 24).bytes(),
         {0, 0, 300, 300},
         drawn(0, 75, 300, 150, 100, 50, 40)},
        // Host units with the y axis pointing up: the arithmetic runs as written.
        {"FlippedBounds", k24, {0, 100, 200, 0}, drawn(200, 100, -200, -100, 100, 50, 40)},
        {"EmptyBounds", k24, {5, 5, 5, 5}, drawn(5, 5, 0, 0, 100, 50, 40)},
        // Where the pixels start.
        {"EightBitsFullTable",
         palette_bitmap(4, 4, 8, 256, 0),
         {0, 0, 8, 8},
         drawn(0, 0, 8, 8, 4, 4, 40 + 1024)},
        {"EightBitsSixteenUsed",
         palette_bitmap(4, 4, 8, 16, 16),
         {0, 0, 8, 8},
         drawn(0, 0, 8, 8, 4, 4, 40 + 64)},
        {"FourBits",
         palette_bitmap(4, 4, 4, 16, 0),
         {0, 0, 8, 8},
         drawn(0, 0, 8, 8, 4, 4, 40 + 64)},
        {"OneBit", palette_bitmap(4, 4, 1, 2, 0), {0, 0, 8, 8}, drawn(0, 0, 8, 8, 4, 4, 48)},
        {"SixteenBits", DibBuilder(4, 4, 16).bytes(), {0, 0, 8, 8}, drawn(0, 0, 8, 8, 4, 4, 40)},
        {"ThirtyTwoBits", DibBuilder(4, 4, 32).bytes(), {0, 0, 8, 8}, drawn(0, 0, 8, 8, 4, 4, 40)},
        {"TrueColourWithTable",
         palette_bitmap(4, 4, 24, 3, 3),
         {0, 0, 8, 8},
         drawn(0, 0, 8, 8, 4, 4, 52)},
        // The header's own size field does not move the pixels, but must be covered too.
        {"LargerHeaderSizeField",
         with_u32(k24, 0, 108),
         {0, 0, 100, 50},
         drawn(0, 0, 100, 50, 100, 50, 40)},
        {"TableAfterLargerHeaderPastTheEnd",
         with_u32(palette_bitmap(4, 4, 8, 256, 0), 0, 108),
         {0, 0, 8, 8},
         kNotDrawn},
        {"HeaderSizeFieldPastTheEnd", with_u32(k24, 0, 0x7FFFFFFF), {0, 0, 8, 8}, kNotDrawn},
        {"CoreHeaderSize", with_u32(k24, 0, 12), {0, 0, 8, 8}, kNotDrawn},
        // Blocks that end early, whatever the header says.
        {"NoHeader", cut(k24, 39), {0, 0, 8, 8}, kNotDrawn},
        {"HeaderOnly", cut(k24, 40), {0, 0, 8, 8}, kNotDrawn},
        {"TableCut", cut(palette_bitmap(4, 4, 8, 256, 0), 40 + 1020), {0, 0, 8, 8}, kNotDrawn},
        {"LastRowCut", cut(k24, k24.size() - 1), {0, 0, 8, 8}, kNotDrawn},
        {"ExactlyTheRows",
         cut(k24, 40 + 300 * 50),
         {0, 0, 100, 50},
         drawn(0, 0, 100, 50, 100, 50, 40)},
        {"HugeColoursUsed", with_u32(k24, 32, 0xFFFFFFFF), {0, 0, 8, 8}, kNotDrawn},
        {"HugeRows", with_u32(k24, 8, 0x7FFFFFFF), {0, 0, 8, 8}, kNotDrawn},
        {"HugeWidth", with_u32(k24, 4, 0x7FFFFFFF), {0, 0, 8, 8}, kNotDrawn},
        {"MostNegativeHeight", with_u32(k24, 8, 0x80000000), {0, 0, 8, 8}, kNotDrawn},
        {"BitCountSeven", with_u16(k24, 14, 7), {0, 0, 8, 8}, kNotDrawn},
        {"BitCountZero", with_u16(k24, 14, 0), {0, 0, 8, 8}, kNotDrawn},
        {"BitCountHuge", with_u16(k24, 14, 0xFFFF), {0, 0, 8, 8}, kNotDrawn},
        {"BitFieldsWithoutMasks",
         with_u32(cut(DibBuilder(1, 1, 32).bytes(), 44), 16, 3),
         {0, 0, 8, 8},
         kNotDrawn},
        // Compressed data is bounded by the size its header states.
        {"CompressedWithinTheBlock",
         with_u32(rle, 20, static_cast<uint32_t>(rle.size() - 48)),
         {0, 0, 8, 8},
         drawn(0, 0, 8, 8, 4, 4, 48)},
        {"CompressedPastTheEnd",
         with_u32(rle, 20, static_cast<uint32_t>(rle.size() - 47)),
         {0, 0, 8, 8},
         kNotDrawn},
        {"CompressedWithoutSize", with_u32(rle, 20, 0), {0, 0, 8, 8}, kNotDrawn},
        // Nothing to scale.
        {"ZeroWidth", with_u32(k24, 4, 0), {0, 0, 8, 8}, kNotDrawn},
        {"ZeroHeight", with_u32(k24, 8, 0), {0, 0, 8, 8}, kNotDrawn},
        {"NegativeWidth", with_u32(k24, 4, 0xFFFFFF9C), {0, 0, 8, 8}, kNotDrawn},
        // Bounds whose size or picture no 32-bit coordinate holds.
        {"BoundsTooWide", k24, {-2147483647 - 1, 0, 2147483647, 8}, kNotDrawn},
        {"LargestBounds",
         DibBuilder(1, 1, 24).bytes(),
         {0, 0, 2147483647, 2147483647},
         drawn(0, 0, 2147483647, 2147483647, 1, 1, 40)},
    };
}

class PreviewPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PreviewPlanTest, Plans) {
    const PlanCase& c = GetParam();
    const PreviewPlan plan = drawing::plan_preview(c.block.data(), c.block.size(), c.bounds);
    EXPECT_EQ(plan.draw, c.expected.draw);
    if (!c.expected.draw) {
        return;
    }
    EXPECT_EQ(plan.x, c.expected.x);
    EXPECT_EQ(plan.y, c.expected.y);
    EXPECT_EQ(plan.width, c.expected.width);
    EXPECT_EQ(plan.height, c.expected.height);
    EXPECT_EQ(plan.source_width, c.expected.source_width);
    EXPECT_EQ(plan.source_height, c.expected.source_height);
    EXPECT_EQ(plan.bits_offset, c.expected.bits_offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewPlanTest, ::testing::ValuesIn(plan_cases()),
                         [](const ::testing::TestParamInfo<PlanCase>& param) {
                             std::string name;
                             for (char ch : param.param.name) {
                                 if (isalnum(static_cast<unsigned char>(ch))) {
                                     name += ch;
                                 }
                             }
                             return name;
                         });

TEST(PreviewPlan, NoBlock) {
    EXPECT_FALSE(drawing::plan_preview(nullptr, 0, PlanBounds{0, 0, 8, 8}).draw);
}

}  // namespace
