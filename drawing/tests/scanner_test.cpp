#include "drawing/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/testing/drawing_builder.h"
#include "sources.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::Block;
using fixtures::Bytes;
using fixtures::DrawingBuilder;
using fixtures::slot_text;
using fixtures::TempDirectory;

const std::string kMarkerString = "KELPROPS COOKIE";

// Taken while the program's globals are constructed, before main: the table must already be
// complete then, whichever order the program's translation units start in.
const MarkerSkipTable kTableBeforeMain = marker_skip_table();
const std::optional<size_t> kSearchBeforeMain =
    find_marker(reinterpret_cast<const uint8_t*>("xxKELPROPS COOKIE"), 17);

MarkerSkipTable expected_skip_table() {
    MarkerSkipTable expected;
    expected.fill(15);
    // Each marker byte: 14 minus the position of its last occurrence.
    const std::pair<char, uint8_t> entries[] = {{'E', 0}, {'I', 1}, {'K', 2}, {'O', 3},  {'C', 5},
                                                {' ', 6}, {'S', 7}, {'P', 8}, {'R', 10}, {'L', 12}};
    for (const auto& [byte, skip] : entries) {
        expected[static_cast<uint8_t>(byte)] = skip;
    }
    return expected;
}

TEST(MarkerSkipTableTest, HoldsTheDistanceFromEachMarkerByteToTheMarkersEnd) {
    EXPECT_EQ(marker_skip_table(), expected_skip_table());
}

TEST(MarkerSkipTableTest, IsCompleteBeforeMain) {
    EXPECT_EQ(kTableBeforeMain, expected_skip_table());
    EXPECT_EQ(kSearchBeforeMain, std::optional<size_t>(2));
}

std::optional<size_t> naive_find(const Bytes& window, size_t n) {
    for (size_t p = 0; p + 15 <= n; ++p) {
        if (std::memcmp(window.data() + p, kMarkerString.data(), 15) == 0) {
            return p;
        }
    }
    return std::nullopt;
}

// Every marker search this processor can run, each of which must give the same results.
std::vector<std::pair<const char*, MarkerSearch>> marker_searches() {
    std::vector<std::pair<const char*, MarkerSearch>> searches = {{"find_marker", &find_marker},
                                                                  {"skip", &find_marker_skip}};
    if (const MarkerSearch sse2 = sse2_marker_search()) {
        searches.emplace_back("sse2", sse2);
    }
    if (const MarkerSearch avx2 = avx2_marker_search()) {
        searches.emplace_back("avx2", avx2);
    }
    if (const MarkerSearch avx512 = avx512_marker_search()) {
        searches.emplace_back("avx512", avx512);
    }
    return searches;
}

struct FindCase {
    const char* name;
    std::string window;
    size_t n;
    std::optional<size_t> expected;
};

class FindMarker : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMarker, FindsTheFirstWholeMarkerWithinTheValidBytes) {
    const FindCase& c = GetParam();
    // Exactly n bytes, so that a read past them is caught by the sanitizers.
    const Bytes window(c.window.begin(), c.window.begin() + static_cast<std::ptrdiff_t>(c.n));
    for (const auto& [name, search] : marker_searches()) {
        EXPECT_EQ(search(window.data(), c.n), c.expected) << name;
    }
}

const std::string kHigh(40, '\xC5');  // a byte that is negative as a signed char

const FindCase kFindCases[] = {
    {"Empty", "", 0, std::nullopt},
    {"FewerThanFifteenBytes", "KELPROPS COOKI", 14, std::nullopt},
    {"MarkerCutByValidCount", kMarkerString, 14, std::nullopt},
    {"MarkerAlone", kMarkerString, 15, 0},
    {"MarkerAtOneWithFifteenValid", "x" + kMarkerString, 15, std::nullopt},
    {"MarkerAtOne", "x" + kMarkerString, 16, 1},
    {"LastByteOnlyMatches", "xxxxxxxxxxxxxxE", 15, std::nullopt},
    {"CaseMatters", "KELPROPS COOKIe", 15, std::nullopt},
    {"FirstByteDiffers", "LELPROPS COOKIE", 15, std::nullopt},
    {"MiddleByteDiffers", "KELPROPS_COOKIE", 15, std::nullopt},
    {"FirstOfTwo", "ab" + kMarkerString + kMarkerString, 32, 2},
    {"PartialMarkerBeforeWholeOne", "KELPROPS " + kMarkerString, 24, 9},
    {"PrefixOverlapsMarker", "KELPROPS COOKIKELPROPS COOKIE", 29, 14},
    {"RunOfLastBytes", std::string(30, 'E') + kMarkerString, 45, 30},
    {"HighBytesAround", kHigh + kMarkerString + kHigh, 95, 40},
    {"HighBytesOnly", kHigh, 40, std::nullopt},
    {"NulBytesBefore", std::string(20, '\0') + kMarkerString, 35, 20},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindMarker, ::testing::ValuesIn(kFindCases), fixtures::CaseName());

TEST(FindMarkerTest, MarkerEndingAtTheLastByteOfAFullWindow) {
    Bytes window(kScanWindowSize, 'E');
    std::copy(kMarkerString.begin(), kMarkerString.end(), window.end() - 15);
    EXPECT_EQ(find_marker(window.data(), window.size()), kScanWindowSize - 15);
    EXPECT_EQ(find_marker(window.data(), window.size() - 1), std::nullopt);
}

TEST(FindMarkerTest, AgreesWithAPlainSearch) {
    // Windows built from marker fragments, so that near misses of every kind come up.
    std::mt19937 random(20240601);
    const std::string pieces[] = {kMarkerString, "KELPROPS", " COOKIE", "E", "KE",
                                  "COOKIE",      "\xC5",     "\xFF",    "x", "OOK"};
    for (int round = 0; round < 3000; ++round) {
        Bytes window;
        const size_t length = random() % 200;
        while (window.size() < length) {
            const std::string& piece = pieces[random() % std::size(pieces)];
            window.insert(window.end(), piece.begin(), piece.end());
        }
        const size_t n = window.empty() ? 0 : random() % (window.size() + 1);
        window.resize(n);
        for (const auto& [name, search] : marker_searches()) {
            ASSERT_EQ(search(window.data(), n), naive_find(window, n))
                << name << ", round " << round;
        }
    }
}

TEST(FindMarkerTest, EveryStartAndWindowEndAgreeWithAPlainSearch) {
    // The vector search tests 16 starts at a time and leaves the last few to the skip search:
    // a marker at each start near those seams, in windows of every length around them.
    for (size_t start = 0; start < 160; ++start) {
        for (size_t n = 0; n < 200; ++n) {
            Bytes window(n, 'E');
            for (size_t i = 0; i < kMarkerLength && start + i < n; ++i) {
                window[start + i] = static_cast<uint8_t>(kMarkerString[i]);
            }
            for (const auto& [name, search] : marker_searches()) {
                ASSERT_EQ(search(window.data(), n), naive_find(window, n))
                    << name << ", start " << start << ", n " << n;
            }
        }
    }
}

using fixtures::SourceKind;

// The property scan over whole files, by path and through every kind of source.
class ScanFileTest : public ::testing::TestWithParam<SourceKind> {
  protected:
    bool scan(const DrawingBuilder& drawing) {
        path_ = fixtures::write_drawing(dir_, drawing);
        return fixtures::scan_through(GetParam(), table_, path_);
    }
    bool scan(const Bytes& bytes) {
        path_ = fixtures::write_bytes(dir_, bytes);
        return fixtures::scan_through(GetParam(), table_, path_);
    }
    void expect_empty() {
        for (int slot = 0; slot < kTextSlotCount; ++slot) {
            EXPECT_EQ(table_.texts[slot], nullptr) << "slot " << slot;
        }
        for (double value : table_.reals) {
            EXPECT_EQ(value, 0.0);
        }
    }
    void fill_from_an_earlier_drawing() {
        ASSERT_TRUE(scan(DrawingBuilder().block(Block().title("old").author("old").created(1.0))));
    }

    TempDirectory dir_;
    std::string path_;
    PropertyTable table_;
};

TEST_P(ScanFileTest, FileWithoutMarker) {
    fill_from_an_earlier_drawing();
    EXPECT_FALSE(scan(DrawingBuilder().pad_to(100000)));
    expect_empty();
}

class ScanFilePathTest : public ScanFileTest {};

TEST_P(ScanFilePathTest, PathThatCannotBeOpenedEmptiesTheTable) {
    fill_from_an_earlier_drawing();
    EXPECT_FALSE(table_.scan_file(dir_.file("missing.kel").c_str()));
    expect_empty();

    fill_from_an_earlier_drawing();
    EXPECT_FALSE(table_.scan_file(nullptr));
    expect_empty();

    fill_from_an_earlier_drawing();
    EXPECT_FALSE(table_.scan_file(dir_.path().string().c_str()));  // a directory
    expect_empty();
}

TEST_P(ScanFileTest, EmptyFile) {
    fill_from_an_earlier_drawing();
    EXPECT_FALSE(scan(Bytes()));
    expect_empty();
}

TEST_P(ScanFileTest, TitleOnly) {
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().title("Ground floor").end())));
    EXPECT_EQ(slot_text(table_, kTitle), "Ground floor");
    EXPECT_TRUE(table_.has_text());
}

TEST_P(ScanFileTest, RealsWithoutTextsGiveFalse) {
    EXPECT_FALSE(scan(DrawingBuilder().block(
        Block().editing_time(1.5).created(2451545.5).last_updated(2451546.25).end())));
    EXPECT_EQ(table_.reals[kEditingTime], 1.5);
    EXPECT_EQ(table_.reals[kCreated], 2451545.5);
    EXPECT_EQ(table_.reals[kLastUpdated], 2451546.25);
    EXPECT_FALSE(table_.has_text());
}

TEST_P(ScanFileTest, OnlyTextEmptyGivesTrue) {
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().keywords("").end())));
    ASSERT_NE(table_.texts[kKeywords], nullptr);
    EXPECT_STREQ(table_.texts[kKeywords].get(), "");
}

TEST_P(ScanFileTest, BlockAtTheVeryEndWithoutEndingCode) {
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().title("T").created(2.5))));
    EXPECT_EQ(slot_text(table_, kTitle), "T");
    EXPECT_EQ(table_.reals[kCreated], 2.5);
}

TEST_P(ScanFileTest, FileEndingInsideARecordKeepsTheRecordsBeforeIt) {
    const Block block = Block().title("T").created(4.0).comments("abcdef");
    EXPECT_TRUE(scan(DrawingBuilder().block(Block(block).cut_to(block.size() - 3))));
    EXPECT_EQ(slot_text(table_, kTitle), "T");
    EXPECT_EQ(table_.reals[kCreated], 4.0);
    EXPECT_EQ(table_.texts[kComments], nullptr);
}

TEST_P(ScanFileTest, MarkerAtTheVeryEndOfTheFile) {
    fill_from_an_earlier_drawing();
    EXPECT_FALSE(scan(DrawingBuilder().block(Block().title("earlier").end()).block(Block())));
    expect_empty();
}

TEST_P(ScanFileTest, LastBlockWins) {
    EXPECT_TRUE(scan(DrawingBuilder()
                         .block(Block().title("first").author("only first").created(7.0).end())
                         .pad_to(5000)
                         .block(Block().title("second").subject("only second").end())));
    EXPECT_EQ(slot_text(table_, kTitle), "second");
    EXPECT_EQ(slot_text(table_, kSubject), "only second");
    EXPECT_EQ(table_.texts[kAuthor], nullptr);
    EXPECT_EQ(table_.reals[kCreated], 0.0);
}

TEST_P(ScanFileTest, LastMarkerFollowedByEndingCodeEmptiesTheTable) {
    EXPECT_FALSE(scan(DrawingBuilder()
                          .block(Block().title("first").created(7.0).end())
                          .block(Block().title("second").end())
                          .block(Block().end(5))));
    expect_empty();
}

TEST_P(ScanFileTest, BlocksBackToBack) {
    // The search resumes right where the first block's decoding stopped.
    EXPECT_TRUE(scan(DrawingBuilder()
                         .block(Block().title("first").end())
                         .block(Block().author("second").end())));
    EXPECT_EQ(table_.texts[kTitle], nullptr);
    EXPECT_EQ(slot_text(table_, kAuthor), "second");
}

TEST_P(ScanFileTest, MarkerAsTitleDoesNotOpenASecondBlock) {
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().title(kMarkerString).author("A").end())));
    EXPECT_EQ(slot_text(table_, kTitle), kMarkerString);
    EXPECT_EQ(slot_text(table_, kAuthor), "A");
}

TEST_P(ScanFileTest, ReadsInBinaryMode) {
    // Text-mode reads would fold CR LF and stop at Ctrl-Z.
    Bytes noise;
    for (int i = 0; i < 3000; ++i) {
        noise.insert(noise.end(), {'\r', '\n', 0x1A});
    }
    EXPECT_TRUE(scan(DrawingBuilder()
                         .raw_at(2048, noise)
                         .block(Block()
                                    .title("a\r\nb\x1A"
                                           "c")
                                    .created(0.5)
                                    .end())));
    EXPECT_EQ(slot_text(table_, kTitle),
              "a\r\nb\x1A"
              "c");
    EXPECT_EQ(table_.reals[kCreated], 0.5);
}

// Marker positions around the ends of the first two windows of a scan that starts at 2048:
// the first window holds file bytes 2048 to 34815; the second, after the carry-over of its
// last 1024 bytes, ends at 2048 + 32768 + 31744.
struct WindowEdgeCase {
    const char* name;
    size_t marker_offset;
};

class ScanAcrossWindows : public ::testing::TestWithParam<WindowEdgeCase> {};

constexpr size_t kFirstWindowEnd = 2048 + kScanWindowSize;
constexpr size_t kSecondWindowEnd = kFirstWindowEnd + kCarryOverRefill;

TEST_P(ScanAcrossWindows, FindsTheMarkerOnce) {
    TempDirectory dir;
    const size_t offset = GetParam().marker_offset;
    const std::string path = fixtures::write_drawing(
        dir, DrawingBuilder()
                 .raw_at(2048, Bytes(offset - 2048, 'E'))
                 .block_at(offset, Block().title("edge").custom(3, "c3").end())
                 .pad_to(kSecondWindowEnd + 40000));
    for (const SourceKind kind : fixtures::kSourceKinds) {
        SCOPED_TRACE(fixtures::source_name(kind));
        PropertyTable table;
        EXPECT_TRUE(fixtures::scan_through(kind, table, path));
        EXPECT_EQ(slot_text(table, kTitle), "edge");
        EXPECT_EQ(slot_text(table, 3), "c3");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanAcrossWindows,
    ::testing::Values(WindowEdgeCase{"WholeInFirstWindow", kFirstWindowEnd - 40},
                      WindowEdgeCase{"EndsAtLastByteOfFirstWindow", kFirstWindowEnd - 15},
                      WindowEdgeCase{"StraddlesFirstWindowByOne", kFirstWindowEnd - 14},
                      WindowEdgeCase{"StraddlesFirstWindow", kFirstWindowEnd - 8},
                      WindowEdgeCase{"StartsAtLastByteOfFirstWindow", kFirstWindowEnd - 1},
                      WindowEdgeCase{"StartsTheSecondWindowsNewBytes", kFirstWindowEnd},
                      WindowEdgeCase{"StartsInCarriedOverBytes", kFirstWindowEnd - 1024},
                      WindowEdgeCase{"EndsAtLastByteOfSecondWindow", kSecondWindowEnd - 15},
                      WindowEdgeCase{"StraddlesSecondWindow", kSecondWindowEnd - 8},
                      WindowEdgeCase{"FarIntoTheFile", kSecondWindowEnd + 30000}),
    fixtures::CaseName());

TEST_P(ScanFileTest, BlockIsDecodedOnlyWithinTheWindowFromItsMarker) {
    // The comments text runs past the 32768 bytes from the marker: decoding stops before it,
    // the title stays, and the search goes on through the rest of the text.
    const std::string long_text(40000, 'x');
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().title("kept").comments(long_text).end())));
    EXPECT_EQ(slot_text(table_, kTitle), "kept");
    EXPECT_EQ(table_.texts[kComments], nullptr);
}

TEST_P(ScanFileTest, MarkerInsideTheUndecodedRestOfACutBlockIsFound) {
    std::string long_text(40000, 'x');
    const Bytes inner_block = Block().author("inner").end().bytes();
    long_text.replace(36000, inner_block.size(),
                      std::string(inner_block.begin(), inner_block.end()));
    EXPECT_TRUE(scan(DrawingBuilder().block(Block().title("outer").comments(long_text).end())));
    EXPECT_EQ(table_.texts[kTitle], nullptr);
    EXPECT_EQ(slot_text(table_, kAuthor), "inner");
}

TEST_P(ScanFileTest, ManyBlocksInALargeFile) {
    DrawingBuilder drawing;
    for (int i = 0; i < 40; ++i) {
        drawing.block_at(2048 + static_cast<size_t>(i) * 9973,
                         Block().title("block " + std::to_string(i)).end());
    }
    EXPECT_TRUE(scan(drawing.pad_to(2048 + 41 * 9973)));
    EXPECT_EQ(slot_text(table_, kTitle), "block 39");
}

INSTANTIATE_TEST_SUITE_P(Sources, ScanFileTest, ::testing::ValuesIn(fixtures::kSourceKinds),
                         fixtures::SourceTestName());
INSTANTIATE_TEST_SUITE_P(Path, ScanFilePathTest, ::testing::Values(SourceKind::kPath),
                         fixtures::SourceTestName());

// Where the scan starts.
struct StartCase {
    const char* name;
    DrawingBuilder drawing;
    size_t block_offset;
    bool found;
};

class ScanStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ScanStart, FindsOnlyMarkersFromTheStartOn) {
    TempDirectory dir;
    DrawingBuilder drawing = GetParam().drawing;
    drawing.block_at(GetParam().block_offset, Block().title("found").end()).pad_to(8000);
    const std::string path = fixtures::write_drawing(dir, drawing);
    for (const SourceKind kind : fixtures::kSourceKinds) {
        SCOPED_TRACE(fixtures::source_name(kind));
        PropertyTable table;
        EXPECT_EQ(fixtures::scan_through(kind, table, path), GetParam().found);
        EXPECT_EQ(slot_text(table, kTitle), GetParam().found ? "found" : "<null>");
    }
}

const StartCase kStartCases[] = {
    {"OtherVersionAt2047", DrawingBuilder(), 2047, false},
    {"OtherVersionAt2048", DrawingBuilder(), 2048, true},
    {"OtherVersionAt2034", DrawingBuilder(), 2034, false},
    {"StoredStartBeforeIt", DrawingBuilder().scan_start(3000), 2999, false},
    {"StoredStartAtIt", DrawingBuilder().scan_start(3000), 3000, true},
    {"StoredStartLowerThanFallback", DrawingBuilder().scan_start(100), 100, true},
    {"StoredStartZero", DrawingBuilder().scan_start(0), 120, true},
    {"LocatorFlagZeroFallsBack", DrawingBuilder().scan_start(100).locator_flag(0), 100, false},
    {"BeyondEndOfFile", DrawingBuilder().scan_start(100000), 3000, false},
    // A negative stored start cannot be positioned; the scan starts at 2048 instead.
    {"NegativeStartSkipsEarlyMarkers", DrawingBuilder().scan_start(-1), 1000, false},
    {"NegativeStartScansFrom2048", DrawingBuilder().scan_start(-1), 2048, true},
    {"NegativeStartNot2047", DrawingBuilder().scan_start(-1), 2047, false},
    {"MostNegativeStartScansFrom2048", DrawingBuilder().scan_start(INT32_MIN), 2048, true},
    {"MostNegativeStartSkipsEarlyMarkers", DrawingBuilder().scan_start(INT32_MIN), 200, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanStart, ::testing::ValuesIn(kStartCases), fixtures::CaseName());

}  // namespace
}  // namespace drawing
