#include "drawing/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "drawing/drawing.h"
#include "drawing/testing/drawing_builder.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::AllocationWatch;
using fixtures::Block;
using fixtures::Bytes;
using fixtures::DrawingBuilder;
using fixtures::slot_text;
using fixtures::TempDirectory;

// Decodes the first n bytes of `block` from a buffer of exactly n bytes, so that the sanitizers
// catch any read past them.
size_t decode(const Block& block, size_t n, PropertyTable& table) {
    const Bytes window(block.bytes().begin(),
                       block.bytes().begin() + static_cast<std::ptrdiff_t>(n));
    return decode_block(window.data(), n, table);
}

size_t decode(const Block& block, PropertyTable& table) {
    return decode(block, block.size(), table);
}

uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void expect_slots(const PropertyTable& table, const std::map<int, std::string>& texts) {
    for (int slot = 0; slot < kTextSlotCount; ++slot) {
        const auto it = texts.find(slot);
        EXPECT_EQ(slot_text(table, slot), it == texts.end() ? "<null>" : it->second)
            << "slot " << slot;
    }
}

TEST(PropertyTableTest, StartsEmptyAndClearEmptiesIt) {
    PropertyTable table;
    expect_slots(table, {});
    EXPECT_FALSE(table.has_text());
    EXPECT_EQ(table.reals[0], 0.0);

    decode(Block().title("t").custom(9, "c").created(3.0).end(), table);
    EXPECT_TRUE(table.has_text());
    table.clear();
    expect_slots(table, {});
    EXPECT_FALSE(table.has_text());
    for (double value : table.reals) {
        EXPECT_EQ(value, 0.0);
    }
}

TEST(CodePageMapTest, MapsEveryIndexAsTheFormatDefines) {
    const uint32_t expected[44] = {0,    0,    1252, 1250, 0,    0,   0,    0,    1253, 0,    1254,
                                   437,  850,  852,  855,  857,  860, 861,  863,  864,  865,  869,
                                   932,  0,    950,  949,  1361, 866, 1250, 1251, 1252, 936,  1253,
                                   1254, 1255, 1256, 1257, 874,  932, 936,  949,  950,  1361, 1200};
    for (int index = 0; index < 256; ++index) {
        EXPECT_EQ(code_page_of_index(static_cast<uint8_t>(index)),
                  index < 44 ? expected[index] : 0u)
            << "index " << index;
    }
}

struct DecodeCase {
    const char* name;
    Block block;
    size_t end;
    std::map<int, std::string> texts;
};

class DecodeBlock : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBlock, FillsTheSlotsAndStopsAtTheEndingCode) {
    PropertyTable table;
    // Leftovers of an earlier block must not survive.
    decode(Block().title("old").subject("old").editing_time(9.0), table);
    EXPECT_EQ(decode(GetParam().block, table), GetParam().end);
    expect_slots(table, GetParam().texts);
    EXPECT_EQ(table.reals[kEditingTime], 0.0);
}

const DecodeCase kDecodeCases[] = {
    {"MarkerThenCode5", Block().end(5), 17, {}},
    {"MarkerThenCode0", Block().end(0), 17, {}},
    {"TitleWithIndex30", Block().title("Title", 30).end(5), 27, {{kTitle, "Title"}}},
    {"EmptyText", Block().comments("").end(), 15 + 2 + 3 + 2, {{kComments, ""}}},
    {"NulInsideText",
     Block().title(std::string_view("AB\0CD", 5)).author("x").end(),
     15 + 10 + 6 + 2,
     {{kTitle, "AB"}, {kAuthor, "x"}}},
    {"NulFirst", Block().title(std::string_view("\0CD", 3)).end(), 15 + 8 + 2, {{kTitle, ""}}},
    {"SecondTitleWins",
     Block().title("first").title("second").end(),
     15 + 10 + 11 + 2,
     {{kTitle, "second"}}},
    {"Code305IsCustomField5", Block().text(305, "five").end(), 15 + 9 + 2, {{5, "five"}}},
    {"Code310EndsTheBlock",
     Block().text(309, "nine").code(310).text(305, "x"),
     15 + 9 + 2,
     {{9, "nine"}}},
    {"RecordsInAnyOrder",
     Block()
         .hyperlink_base("h")
         .custom(0, "c0")
         .created(1.0)
         .revision_number("r")
         .title("t")
         .custom(9, "c9")
         .end(),
     15 + 6 + 7 + 10 + 6 + 6 + 7 + 2,
     {{kHyperlinkBase, "h"}, {0, "c0"}, {kRevisionNumber, "r"}, {kTitle, "t"}, {9, "c9"}}},
    {"BlockWithoutAnyRecord", Block(), 15, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeBlock, ::testing::ValuesIn(kDecodeCases),
                         fixtures::CaseName());

TEST(DecodeBlockTest, EveryTextCodeFillsItsSlot) {
    const std::pair<uint16_t, int> codes[] = {{1, kHyperlinkBase},
                                              {2, kTitle},
                                              {3, kSubject},
                                              {4, kAuthor},
                                              {6, kComments},
                                              {7, kKeywords},
                                              {8, kLastSavedBy},
                                              {9, kRevisionNumber},
                                              {300, 0},
                                              {301, 1},
                                              {302, 2},
                                              {303, 3},
                                              {304, 4},
                                              {305, 5},
                                              {306, 6},
                                              {307, 7},
                                              {308, 8},
                                              {309, 9}};
    for (const auto& [code, slot] : codes) {
        PropertyTable table;
        const Block block = Block().text(code, "value").end();
        EXPECT_EQ(decode(block, table), block.size()) << "code " << code;
        expect_slots(table, {{slot, "value"}});
    }
}

TEST(DecodeBlockTest, EveryOtherCodeEndsTheBlockAfterItsTwoBytes) {
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if ((code >= 1 && code <= 9 && code != 5) || (code >= 40 && code <= 42) ||
            (code >= 300 && code <= 309)) {
            continue;
        }
        PropertyTable table;
        const Block block = Block().title("t").code(static_cast<uint16_t>(code)).author("no");
        ASSERT_EQ(decode(block, table), 15u + 6u + 2u) << "code " << code;
        ASSERT_EQ(slot_text(table, kTitle), "t");
        ASSERT_EQ(table.texts[kAuthor], nullptr) << "code " << code;
    }
}

TEST(DecodeBlockTest, RealsAreTakenBitForBit) {
    const double values[] = {2451545.5,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1.0 / 3.0};
    for (double value : values) {
        for (int real_slot = 0; real_slot < kRealSlotCount; ++real_slot) {
            const auto code = static_cast<uint16_t>(40 + real_slot);
            PropertyTable table;
            const Block block = Block().real(code, value).end();
            EXPECT_EQ(decode(block, table), 15u + 10u + 2u);
            EXPECT_EQ(bits_of(table.reals[real_slot]), bits_of(value)) << "code " << code;
            EXPECT_FALSE(table.has_text());
        }
    }
}

TEST(DecodeBlockTest, RepeatedRealOverwrites) {
    PropertyTable table;
    decode(Block().created(1.0).last_updated(2.0).created(3.0).end(), table);
    EXPECT_EQ(table.reals[kCreated], 3.0);
    EXPECT_EQ(table.reals[kLastUpdated], 2.0);
    EXPECT_EQ(table.reals[kEditingTime], 0.0);
}

// Records cut by the end of the valid bytes: decoding stops where the cut item begins and
// keeps what came before.
struct CutCase {
    const char* name;
    Block block;
    size_t n;
    size_t end;
    std::map<int, std::string> texts;
    double created;
};

class DecodeCutBlock : public ::testing::TestWithParam<CutCase> {};

TEST_P(DecodeCutBlock, StopsWithinTheValidBytes) {
    const CutCase& c = GetParam();
    ASSERT_LE(c.n, c.block.size());
    PropertyTable table;
    EXPECT_EQ(decode(c.block, c.n, table), c.end);
    expect_slots(table, c.texts);
    EXPECT_EQ(table.reals[kCreated], c.created);
}

// Title "A" fills offsets 15 to 20; the next record begins at 21.
const Block kTitleA = Block().title("A");

const CutCase kCutCases[] = {
    {"MarkerOnly", kTitleA, 15, 15, {}, 0.0},
    {"HalfACode", kTitleA, 16, 15, {}, 0.0},
    {"CodeWithoutTextHeader", kTitleA, 17, 17, {}, 0.0},
    {"NothingAfterARecord", kTitleA, 21, 21, {{kTitle, "A"}}, 0.0},
    {"CutCode", Block(kTitleA).code(3), 22, 21, {{kTitle, "A"}}, 0.0},
    {"CutTextHeaderOneByte", Block(kTitleA).subject("Hello"), 24, 23, {{kTitle, "A"}}, 0.0},
    {"CutTextHeaderTwoBytes", Block(kTitleA).subject("Hello"), 25, 23, {{kTitle, "A"}}, 0.0},
    {"TextBytesMissing", Block(kTitleA).subject("Hello"), 26, 23, {{kTitle, "A"}}, 0.0},
    {"CutText", Block(kTitleA).subject("Hello"), 28, 23, {{kTitle, "A"}}, 0.0},
    {"TextEndsAtLastValidByte",
     Block(kTitleA).subject("Hello"),
     31,
     31,
     {{kTitle, "A"}, {kSubject, "Hello"}},
     0.0},
    {"CutReal", Block(kTitleA).created(2.5), 30, 23, {{kTitle, "A"}}, 0.0},
    {"RealMissing", Block(kTitleA).created(2.5), 23, 23, {{kTitle, "A"}}, 0.0},
    {"RealEndsAtLastValidByte", Block(kTitleA).created(2.5), 31, 31, {{kTitle, "A"}}, 2.5},
    {"RealKeptBeforeCutText", Block().created(2.5).title("Hello"), 30, 27, {}, 2.5},
    {"LongTextCutByWindow",
     Block(kTitleA).comments(std::string(40000, 'x')).end(),
     32768,
     23,
     {{kTitle, "A"}},
     0.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCutBlock, ::testing::ValuesIn(kCutCases),
                         fixtures::CaseName());

TEST(DecodeBlockTest, EveryCutPointStaysWithinTheValidBytes) {
    const Block block = Block()
                            .title("Title", 30)
                            .created(2451545.5)
                            .text(305, "\xC0\xE1", 29)
                            .comments(std::string(300, 'c'), 2)
                            .last_updated(1.0)
                            .end();
    for (size_t n = 15; n <= block.size(); ++n) {
        PropertyTable table;
        EXPECT_LE(decode(block, n, table), n) << "n " << n;
    }
}

TEST(ReadTextTest, MovesPastTheWholePayload) {
    Bytes payload = Block().title("Hello", 30).bytes();
    payload.erase(payload.begin(), payload.begin() + 17);  // marker and code
    payload.push_back('!');
    ByteCursor cursor{payload.data(), payload.size(), 0};
    OwnedText text = read_text(cursor);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "Hello");
    EXPECT_EQ(cursor.pos, 8u);
}

TEST(ReadTextTest, CutPayloadGivesNullAndLeavesTheCursor) {
    Bytes payload = Block().title("Hello", 30).bytes();
    payload.erase(payload.begin(), payload.begin() + 17);
    for (size_t size = 0; size < payload.size(); ++size) {
        const Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
        ByteCursor cursor{cut.data(), cut.size(), 0};
        EXPECT_EQ(read_text(cursor), nullptr) << "size " << size;
        EXPECT_EQ(cursor.pos, 0u);
    }
}

TEST(ReadRealTest, ReadsALittleEndianDouble) {
    const Bytes bytes = {0x00, 0x00, 0x00, 0xC0, 0x2C, 0xB4, 0x42, 0x41, 0xEE};
    ByteCursor cursor{bytes.data(), bytes.size(), 0};
    EXPECT_EQ(read_real(cursor), 2451545.5);
    EXPECT_EQ(cursor.pos, 8u);
}

// Texts longer than the 5000-byte working buffers are kept whole, and the cursor moves past
// each of them.
TEST(DecodeBlockTest, LongTextsAreKeptWhole) {
    for (size_t length : {4999u, 5000u, 5001u, 12345u, 32000u}) {
        for (uint8_t index : {uint8_t{0}, uint8_t{30}, uint8_t{29}}) {
            std::string text(length, 'a');
            text[length - 1] = 'z';
            PropertyTable table;
            const Block block = Block().comments(text, index).author("after").end();
            EXPECT_EQ(decode(block, table), block.size());
            EXPECT_EQ(slot_text(table, kComments), text) << length << " " << int{index};
            EXPECT_EQ(slot_text(table, kAuthor), "after");
        }
    }
}

TEST(DecodeBlockTest, LongestStoredTextIsKeptWhole) {
    const std::string text(65535, 'q');
    PropertyTable table;
    const Block block = Block().keywords(text, 30).end();
    EXPECT_EQ(decode(block, table), block.size());
    EXPECT_EQ(slot_text(table, kKeywords), text);
}

// Conversion into the system's code page, 1252 natively by default and in a default Wine
// prefix. Only characters on which glibc and Windows agree are used.
struct ConversionCase {
    const char* name;
    uint8_t index;
    std::string stored;
    std::string expected;
};

class TextConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TextConversion, ConvertsIntoTheSystemCodePage) {
    ASSERT_EQ(system_ansi_code_page(), 1252u);
    PropertyTable table;
    decode(Block().title(GetParam().stored, GetParam().index).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), GetParam().expected);
}

const ConversionCase kConversionCases[] = {
    {"Index0KeepsBytes", 0, "\xC0\x82\x81", "\xC0\x82\x81"},
    {"Index1KeepsBytes", 1, "\xC0\x82", "\xC0\x82"},
    {"Index4KeepsBytes", 4, "\xC0\x82", "\xC0\x82"},
    {"Index9KeepsBytes", 9, "\xC0\x82", "\xC0\x82"},
    {"Index23KeepsBytes", 23, "\xC0\x82", "\xC0\x82"},
    {"Index43Is1200AndKeepsBytes", 43, "\xC0\xE1", "\xC0\xE1"},
    {"Index44BehavesAsIndex0", 44, "\xC0\xE1", "\xC0\xE1"},
    {"Index255BehavesAsIndex0", 255, "\xC0\xE1", "\xC0\xE1"},
    {"Ascii1252", 30, "Plan 1", "Plan 1"},
    {"Same1252", 2, "\x80\xE9\xFF", "\x80\xE9\xFF"},
    {"Cyrillic1251BecomesDefaultCharacter", 29, "\xC0\xE1", "??"},
    {"Cyrillic1251AmongAscii", 29, "Z\xC0-", "Z?-"},
    {"Cyrillic866", 27, "\x80", "?"},
    {"Oem437", 11,
     "\x82"
     "t\x82",
     "\xE9t\xE9"},
    {"Oem850", 12, "\x9B", "\xF8"},
    {"CentralEuropean1250", 3, "\x8A", "\x8A"},
    {"CentralEuropean1250Index28", 28, "\x8A", "\x8A"},
    {"Japanese932", 22, "\x93\xFA", "?"},
    {"Japanese932HalfWidth", 38, "\xB1", "?"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextConversion, ::testing::ValuesIn(kConversionCases),
                         fixtures::CaseName());

// The UTF-8 form of the same cases: each text decoded from its own code page, and the texts
// whose code page names no conversion read in the system's (1252 here).
struct Utf8Case {
    const char* name;
    uint8_t index;
    std::string stored;
    std::string utf8;
};

class TextConversionUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(TextConversionUtf8, DecodesFromTheRecordsCodePage) {
    ASSERT_EQ(system_ansi_code_page(), 1252u);
    PropertyTable table;
    table.text_form.utf8 = true;
    decode(Block().title(GetParam().stored, GetParam().index).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), GetParam().utf8);
}

const Utf8Case kUtf8Cases[] = {
    {"Index0ReadsTheSystemCodePage", 0, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
    {"Index1ReadsTheSystemCodePage", 1, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
    {"Index4ReadsTheSystemCodePage", 4, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
    {"Index9ReadsTheSystemCodePage", 9, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
    {"Index23ReadsTheSystemCodePage", 23, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
    {"Index43Is1200AndReadsTheSystemCodePage", 43, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
    {"Index44BehavesAsIndex0", 44, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
    {"Index255BehavesAsIndex0", 255, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
    {"Ascii1252", 30, "Plan 1", "Plan 1"},
    {"Same1252", 2, "\x80\xE9\xFF", "\xE2\x82\xAC\xC3\xA9\xC3\xBF"},
    {"Cyrillic1251", 29, "\xC0\xE1", "\xD0\x90\xD0\xB1"},
    {"Cyrillic1251AmongAscii", 29, "Z\xC0-", "Z\xD0\x90-"},
    {"Cyrillic866", 27, "\x80", "\xD0\x90"},
    {"Oem437", 11,
     "\x82"
     "t\x82",
     "\xC3\xA9t\xC3\xA9"},
    {"Oem850", 12, "\x9B", "\xC3\xB8"},
    {"CentralEuropean1250", 3, "\x8A", "\xC5\xA0"},
    {"CentralEuropean1250Index28", 28, "\x8A", "\xC5\xA0"},
    {"Japanese932", 22, "\x93\xFA", "\xE6\x97\xA5"},
    {"Japanese932HalfWidth", 38, "\xB1", "\xEF\xBD\xB1"},
    {"Greek1253", 32, "\xC1\xE2", "\xCE\x91\xCE\xB2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextConversionUtf8, ::testing::ValuesIn(kUtf8Cases),
                         fixtures::CaseName());

TEST(TextConversionUtf8Test, FallbackCodePageReadsTextsWithoutAConversion) {
    PropertyTable table;
    table.text_form = TextForm{true, 1251};
    decode(Block().title("\xC0", 0).author("\xC0", 2).subject("\xC0", 43).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), "\xD0\x90");    // index 0: the fallback's А
    EXPECT_EQ(slot_text(table, kAuthor), "\xC3\x80");   // 1252 names its own: À
    EXPECT_EQ(slot_text(table, kSubject), "\xD0\x90");  // 1200: the fallback's
}

TEST(TextConversionUtf8Test, TheAnsiFormStaysTheDefaultAndSurvivesClear) {
    PropertyTable table;
    EXPECT_FALSE(table.text_form.utf8);
    table.text_form.utf8 = true;
    table.clear();
    decode(Block().title("\xC0\xE1", 29).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), "\xD0\x90\xD0\xB1");
}

#ifndef _WIN32
TEST(TextConversionNative, Cyrillic1251OnA1251SystemArrivesUnchanged) {
    fixtures::SystemCodePage code_page(1251);
    PropertyTable table;
    decode(Block().title("\xC0\xE1\xE2 \xFF", 29).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), "\xC0\xE1\xE2 \xFF");
}

TEST(TextConversionNative, OemCyrillicConvertsInto1251) {
    fixtures::SystemCodePage code_page(1251);
    PropertyTable table;
    decode(Block().title("\x80\xA0", 27).end(), table);
    EXPECT_EQ(slot_text(table, kTitle), "\xC0\xE0");
}

TEST(TextConversionNative, ConvertedTextsLongerThanStoredAreKeptWhole) {
    // Each Cyrillic byte of 1251 becomes two bytes of 932.
    fixtures::SystemCodePage code_page(932);
    for (size_t length : {10u, 2500u, 2501u, 3000u, 4999u, 9000u}) {
        std::string expected;
        for (size_t i = 0; i < length; ++i) {
            expected += "\x84\x40";
        }
        PropertyTable table;
        const Block block = Block().title(std::string(length, '\xC0'), 29).author("after").end();
        EXPECT_EQ(decode(block, table), block.size());
        EXPECT_EQ(slot_text(table, kTitle), expected) << "length " << length;
        EXPECT_EQ(slot_text(table, kAuthor), "after");
    }
}
#endif

// Memory shortage: requests from 20000 bytes on fail, which only the long text needs.
constexpr size_t kRefuseFrom = 20000;

TEST(DecodeBlockTest, TextWithoutMemoryEndsDecodingAfterItsRecord) {
    const std::string long_text(30000, 'x');
    const Block block = Block().title("T").comments(long_text).author("A").end();
    PropertyTable table;
    size_t end = 0;
    {
        AllocationWatch watch(kRefuseFrom);
        end = decode(block, table);
        EXPECT_GT(watch.refused_count(), 0u);
    }
    EXPECT_EQ(end, 15u + 6u + 2u + 3u + 30000u);
    expect_slots(table, {{kTitle, "T"}});
}

TEST(ScanWithoutMemoryTest, ScanGoesOnAfterTheFailedRecord) {
    // The failed text hides a block (with no NUL byte in it, so that the text is whole); the
    // search resumes after the text, so that block is not seen, and the outer title stays.
    std::string long_text(30000, 'x');
    const Bytes inner = Block().custom(0, std::string(257, 'i'), 1).bytes();
    ASSERT_EQ(std::find(inner.begin(), inner.end(), 0), inner.end());
    long_text.replace(10000, inner.size(), std::string(inner.begin(), inner.end()));
    TempDirectory dir;
    const std::string path = fixtures::write_drawing(
        dir, DrawingBuilder().block(Block().title("T").comments(long_text).end()));
    PropertyTable table;
    {
        AllocationWatch watch(kRefuseFrom);
        EXPECT_TRUE(table.scan_file(path.c_str()));
        EXPECT_GT(watch.refused_count(), 0u);
    }
    expect_slots(table, {{kTitle, "T"}});

    // With memory the comments hold the whole text, marker and all, and no block opens in it.
    EXPECT_TRUE(table.scan_file(path.c_str()));
    expect_slots(table, {{kTitle, "T"}, {kComments, long_text}});
}

}  // namespace
}  // namespace drawing
