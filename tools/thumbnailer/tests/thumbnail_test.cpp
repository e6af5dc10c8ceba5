#include "tools/thumbnailer/thumbnail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::Bytes;
using drawing::fixtures::cut;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::with_u32;
using thumbnailer::Picture;

// Pixels as 0xRRGGBB, top row first.
std::vector<uint32_t> pixels_of(const Picture& picture) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        out.push_back(uint32_t{picture.rgb[i]} << 16 | uint32_t{picture.rgb[i + 1]} << 8 |
                      picture.rgb[i + 2]);
    }
    return out;
}

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Every kind of bitmap the preview control draws, each holding the same 2 × 2 picture: red and
// green over blue and white. `row` counts stored rows, so bottom-up bitmaps store the top last.
Bytes palette_picture(uint16_t bits, bool top_down) {
    DibBuilder dib(2, top_down ? -2 : 2, bits);
    dib.colour(kRed).colour(kGreen).colour(kBlue).colour(kWhite);
    const int32_t top = top_down ? 0 : 1;
    return dib.pixel(0, top, 0).pixel(1, top, 1).pixel(0, 1 - top, 2).pixel(1, 1 - top, 3).bytes();
}

Bytes direct_picture(uint16_t bits, bool top_down, uint32_t red, uint32_t green, uint32_t blue,
                     uint32_t white) {
    DibBuilder dib(2, top_down ? -2 : 2, bits);
    const int32_t top = top_down ? 0 : 1;
    return dib.pixel(0, top, red)
        .pixel(1, top, green)
        .pixel(0, 1 - top, blue)
        .pixel(1, 1 - top, white)
        .bytes();
}

struct KindCase {
    std::string name;
    Bytes block;
};

std::vector<KindCase> kind_cases() {
    std::vector<KindCase> cases;
    for (bool top_down : {false, true}) {
        const std::string order = top_down ? " top-down" : " bottom-up";
        cases.push_back({"8 bits" + order, palette_picture(8, top_down)});
        cases.push_back({"4 bits" + order, palette_picture(4, top_down)});
        cases.push_back(
            {"24 bits" + order, direct_picture(24, top_down, kRed, kGreen, kBlue, kWhite)});
        cases.push_back(
            {"32 bits" + order, direct_picture(32, top_down, kRed, kGreen, kBlue, kWhite)});
        // 5-5-5 without masks.
        cases.push_back(
            {"16 bits" + order, direct_picture(16, top_down, 0x7C00, 0x03E0, 0x001F, 0x7FFF)});
    }
    // Only two colours in one bit: red over blue, green over white would need four.
    return cases;
}

TEST(ThumbnailTest, DecodesEveryBitmapKindTheControlDraws) {
    for (const KindCase& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        const auto picture = thumbnailer::make_thumbnail(c.block.data(), c.block.size(), 128);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 2u);
        EXPECT_EQ(picture->height, 2u);
        EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
    }
}

TEST(ThumbnailTest, OneBitPicturesTakeTheirTwoColours) {
    Bytes block =
        DibBuilder(9, 1, 1).colour(kBlack).colour(kWhite).pixel(0, 0, 1).pixel(8, 0, 1).bytes();
    const auto picture = thumbnailer::make_thumbnail(block.data(), block.size(), 16);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kWhite, kBlack, kBlack, kBlack, kBlack,
                                                          kBlack, kBlack, kBlack, kWhite}));
}

TEST(ThumbnailTest, PaletteFollowsTheHeaderAndShortTablesLeaveBlack) {
    // biClrUsed 2: index 3 has no entry.
    const Bytes short_table =
        DibBuilder(2, 1, 8).colour(kRed).colour(kGreen).pixel(0, 0, 1).pixel(1, 0, 3).bytes();
    auto picture = thumbnailer::make_thumbnail(short_table.data(), short_table.size(), 16);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kGreen, kBlack}));

    // A header whose size field says 44: the table is read after those 44 bytes, the pixels
    // still after 40 bytes and the table's length, as the control hands them over.
    Bytes longer = DibBuilder(1, 1, 8).colour(kRed).colour(kBlue).colour(0x123456).bytes();
    longer = with_u32(longer, 0, 44);
    picture = thumbnailer::make_thumbnail(longer.data(), longer.size(), 16);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kBlue}));
}

TEST(ThumbnailTest, BitFieldsTakeTheirMasksFromTheBytesAfterTheHeader) {
    // The control hands the pixels over from byte 40, where the masks of a 40-byte header lie:
    // the masks are the first pixels as well, and in 8-8-8 they are red, green and blue.
    DibBuilder dib(4, -1, 32);
    dib.compression(3)
        .pixel(0, 0, kRed)
        .pixel(1, 0, kGreen)
        .pixel(2, 0, kBlue)
        .pixel(3, 0, 0x808080);
    Bytes block = dib.bytes();
    auto picture = thumbnailer::make_thumbnail(block.data(), block.size(), 16);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kRed, kGreen, kBlue, 0x808080}));

    // 5-6-5 in 16 bits: masks 0xF800, 0x07E0, 0x001F read as six pixels, then two of our own.
    DibBuilder wide(8, -1, 16);
    wide.compression(3)
        .pixel(0, 0, 0xF800)
        .pixel(2, 0, 0x07E0)
        .pixel(4, 0, 0x001F)
        .pixel(6, 0, 0xFFFF)
        .pixel(7, 0, 0x0400);  // the top bit of green's six
    block = wide.bytes();
    picture = thumbnailer::make_thumbnail(block.data(), block.size(), 16);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{kRed, kBlack, kGreen, kBlack, kBlue,
                                                          kBlack, kWhite, 0x008200}));
}

TEST(ThumbnailTest, LargerBitmapsAreAveragedDownToTheControlsFit) {
    // 4 × 2 into 2: the control's fit is 2 × 1, each pixel the mean of a 2 × 2 square.
    DibBuilder dib(4, -2, 24);
    dib.pixel(0, 0, 0x000000).pixel(1, 0, 0x040404).pixel(0, 1, 0x080808).pixel(1, 1, 0x0C0C0C);
    dib.pixel(2, 0, 0xFF0000).pixel(3, 0, 0xFF0000).pixel(2, 1, 0x0000FF).pixel(3, 1, 0x0000FF);
    Bytes block = dib.bytes();
    auto picture = thumbnailer::make_thumbnail(block.data(), block.size(), 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2u);
    EXPECT_EQ(picture->height, 1u);
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{0x060606, 0x800080}));

    // 3 × 1 into 2: a source pixel straddles both thumbnail pixels and gives each its share.
    block = DibBuilder(3, 1, 24)
                .pixel(0, 0, 0x000000)
                .pixel(1, 0, 0x5A5A5A)
                .pixel(2, 0, 0xB4B4B4)
                .bytes();
    picture = thumbnailer::make_thumbnail(block.data(), block.size(), 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2u);
    EXPECT_EQ(picture->height, 1u);  // a sliver keeps one row
    EXPECT_EQ(pixels_of(*picture), (std::vector<uint32_t>{0x1E1E1E, 0x969696}));

    // A tall 1-bit picture into 128: the fit of the control, aspect kept.
    block = DibBuilder(100, 1000, 1).colour(kBlack).colour(kWhite).fill(1).bytes();
    picture = thumbnailer::make_thumbnail(block.data(), block.size(), 128);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 12u);
    EXPECT_EQ(picture->height, 128u);
    EXPECT_EQ(pixels_of(*picture), std::vector<uint32_t>(12 * 128, kWhite));
}

TEST(ThumbnailTest, SmallerBitmapsKeepTheirOwnSize) {
    const Bytes block = DibBuilder(64, 48, 24).fill(0x336699).bytes();
    for (uint32_t limit : {64u, 128u, 1024u, thumbnailer::kMaxSize}) {
        const auto picture = thumbnailer::make_thumbnail(block.data(), block.size(), limit);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 64u);
        EXPECT_EQ(picture->height, 48u);
        EXPECT_EQ(pixels_of(*picture), std::vector<uint32_t>(64 * 48, 0x336699));
    }
}

TEST(ThumbnailTest, RefusesWhatTheControlDoesNotDraw) {
    const Bytes good = DibBuilder(4, 4, 24).bytes();
    const Bytes rle = DibBuilder(4, 4, 8)
                          .colour(0)
                          .run_length(drawing::fixtures::RunLengthCodes().end_of_bitmap().bytes())
                          .bytes();
    const struct {
        const char* name;
        Bytes block;
        uint32_t limit;
    } cases[] = {
        {"empty", {}, 16},
        {"header cut", cut(good, 39), 16},
        {"last row cut", cut(good, good.size() - 1), 16},
        {"table cut", DibBuilder(2, 2, 8).colours_used(0).bytes(), 16},
        {"forged height", with_u32(good, 8, 0x7FFFFFFF), 16},
        {"forged width", with_u32(good, 4, 0x7FFFFFFF), 16},
        {"zero width", with_u32(good, 4, 0), 16},
        {"bit count 2", DibBuilder(4, 4, 2).bytes(), 16},
        {"core header", with_u32(good, 0, 12), 16},
        {"run-length top-down", with_u32(rle, 8, static_cast<uint32_t>(-4)), 16},
        {"JPEG", with_u32(rle, 16, 4), 16},
        {"masks on 24 bits", with_u32(DibBuilder(8, 4, 24).bytes(), 16, 3), 16},
        {"masks cut", with_u32(cut(DibBuilder(1, 1, 32).bytes(), 44), 16, 3), 16},
        {"size 0", good, 0},
        {"size too large", good, thumbnailer::kMaxSize + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(thumbnailer::make_thumbnail(c.block.data(), c.block.size(), c.limit));
    }
}

TEST(ThumbnailTest, InputArgumentsNameLocalPaths) {
    const struct {
        const char* argument;
        const char* path;  // null: refused
    } cases[] = {
        {"/home/ann/plan.kel", "/home/ann/plan.kel"},
        {"relative/plan.kel", "relative/plan.kel"},
        {"file:///home/ann/plan%20d%27%C3%A9tage%20%232.kel",
         "/home/ann/plan d'\xc3\xa9tage #2.kel"},
        {"FILE:///a%2fb", "/a/b"},
        {"file://localhost/srv/plan.kel", "/srv/plan.kel"},
        {"file://LocalHost/srv/plan.kel", "/srv/plan.kel"},
        {"file:/srv/plan.kel", "/srv/plan.kel"},
        {"file:///srv/plan.kel?query#fragment", "/srv/plan.kel"},
        {"file:plan.kel", "file:plan.kel"},  // no slash: a relative path that looks like one
        {"file://server/share/plan.kel", nullptr},
        {"file://localhost", nullptr},
        {"sftp://server/plan.kel", nullptr},
        {"file:///plan%2", nullptr},
        {"file:///plan%zz.kel", nullptr},
        {"file:///plan%00.kel", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto path = thumbnailer::local_path(c.argument);
        if (c.path) {
            ASSERT_TRUE(path);
            EXPECT_EQ(*path, c.path);
        } else {
            EXPECT_FALSE(path);
        }
    }
}

}  // namespace
