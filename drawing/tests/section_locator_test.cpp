#include "drawing/section_locator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/file_io.h"
#include "drawing/testing/drawing_builder.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::Bytes;
using fixtures::DrawingBuilder;
using fixtures::LocatorRecord;
using fixtures::TempDirectory;

constexpr uint32_t kSection = DrawingBuilder::kScanStartSection;

// Records 1 to 4, then `last` as the fifth.
std::vector<LocatorRecord> four_fillers_then(LocatorRecord last) {
    return {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, last};
}

// `count` records of which only the last is number 5, pointing at the section after them.
DrawingBuilder long_locator(int32_t count, int32_t start) {
    std::vector<LocatorRecord> records(static_cast<size_t>(count), LocatorRecord{7, 0, 0});
    const uint32_t section = 25 + 9 * static_cast<uint32_t>(count);
    records.back() = {5, section, 0};
    return DrawingBuilder().version("QZ1015").locator(records).i32_at(section + 11, start);
}

struct LocatorCase {
    const char* name;
    std::function<Bytes()> file;
    int32_t expected;
};

class LocateScanStart : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(LocateScanStart, ReadsTheStoredStartOrFallsBack) {
    TempDirectory dir;
    const std::string path = fixtures::write_bytes(dir, GetParam().file());
    DescriptorFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(locate_scan_start(file), GetParam().expected);
}

const LocatorCase kLocatorCases[] = {
    {"StoredStart", [] { return DrawingBuilder().scan_start(4096).bytes(); }, 4096},
    {"StoredStartZero", [] { return DrawingBuilder().scan_start(0).bytes(); }, 0},
    {"StoredStartNegativeIsReturnedUnchecked",
     [] { return DrawingBuilder().scan_start(-5).bytes(); }, -5},
    {"StoredStartBeyondFileIsReturnedUnchecked",
     [] { return DrawingBuilder().scan_start(0x7FFFFFFF).bytes(); }, 0x7FFFFFFF},
    {"EmptyFile", [] { return Bytes(); }, 2048},
    {"ShorterThanHeader", [] { return DrawingBuilder().scan_start(4096).cut_to(24).bytes(); },
     2048},
    {"HeaderOnly", [] { return DrawingBuilder().version("QZ1015").bytes(); }, 2048},
    {"OtherVersion", [] { return DrawingBuilder().scan_start(4096).version("QZ1014").bytes(); },
     2048},
    {"VersionMatchingInFirstFiveBytesOnly",
     [] { return DrawingBuilder().scan_start(4096).raw_at(5, std::string_view("6")).bytes(); },
     2048},
    {"VersionComparedWithCase",
     [] { return DrawingBuilder().scan_start(4096).version("qz1015").bytes(); }, 2048},
    {"VersionFirstByteDiffers",
     [] { return DrawingBuilder().scan_start(4096).version("XZ1015").bytes(); }, 2048},
    {"LocatorFlagZero", [] { return DrawingBuilder().scan_start(4096).locator_flag(0).bytes(); },
     2048},
    {"LocatorFlagAnyNonZero",
     [] { return DrawingBuilder().scan_start(4096).locator_flag(0x80).bytes(); }, 4096},
    {"CountFourRefused",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator({{5, kSection, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}})
             .locator_count(4)
             .i32_at(kSection + 11, 4096)
             .bytes();
     },
     2048},
    {"CountFiveAccepted", [] { return long_locator(5, 4096).bytes(); }, 4096},
    {"CountFiveThousandAccepted", [] { return long_locator(5000, 4096).bytes(); }, 4096},
    {"CountFiveThousandAndOneRefused",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator({{5, kSection, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}})
             .locator_count(5001)
             .i32_at(kSection + 11, 4096)
             .bytes();
     },
     2048},
    {"CountNegativeRefused",
     [] { return DrawingBuilder().scan_start(4096).locator_count(-1).bytes(); }, 2048},
    {"CountMostNegativeRefused",
     [] { return DrawingBuilder().scan_start(4096).locator_count(INT32_MIN).bytes(); }, 2048},
    {"CountZeroRefused", [] { return DrawingBuilder().scan_start(4096).locator_count(0).bytes(); },
     2048},
    // The walk stops at the first record 5, so a file that ends right after it still works.
    {"RecordFiveFirstNeedsOnlyOneRecord",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator({{5, 34, 0}})
             .locator_count(5)
             .i32_at(34 + 11, 4096)
             .bytes();
     },
     4096},
    {"RecordFiveLastOfCounted",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({5, kSection, 0}))
             .i32_at(kSection + 11, 1234)
             .bytes();
     },
     1234},
    {"RecordFiveAfterTheCountedOnesIsNotRead",
     [] {
         std::vector<LocatorRecord> records = four_fillers_then({6, kSection, 0});
         records.push_back({5, kSection, 0});
         return DrawingBuilder()
             .version("QZ1015")
             .locator(records)
             .locator_count(5)
             .i32_at(kSection + 11, 1234)
             .bytes();
     },
     2048},
    {"FirstOfTwoRecordsFiveCounts",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator({{1, 0, 0}, {5, 200, 0}, {2, 0, 0}, {5, 300, 0}, {3, 0, 0}})
             .i32_at(211, 2222)
             .i32_at(311, 3333)
             .bytes();
     },
     2222},
    {"NoRecordFive",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({6, kSection, 0}))
             .i32_at(kSection + 11, 1234)
             .bytes();
     },
     2048},
    {"RecordNumbersAreUnsignedBytes",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({0x85, kSection, 0}))
             .i32_at(kSection + 11, 1234)
             .bytes();
     },
     2048},
    {"FileEndsInsideRecordListBeforeRecordFive",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({5, 25, 0}))
             .cut_to(25 + 3 * 9 + 4)
             .bytes();
     },
     2048},
    {"RecordFiveCutInTheMiddle",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator({{5, 25, 0}})
             .locator_count(5)
             .cut_to(25 + 8)
             .bytes();
     },
     2048},
    {"TargetBeyondEndOfFile",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({5, 5000, 0}))
             .pad_to(4000)
             .bytes();
     },
     2048},
    {"StoredStartCutByEndOfFile",
     [] { return DrawingBuilder().scan_start(4096).cut_to(kSection + 11 + 3).bytes(); }, 2048},
    {"StoredStartIsTheLastFourBytes",
     [] { return DrawingBuilder().scan_start(4096).cut_to(kSection + 11 + 4).bytes(); }, 4096},
    // Section offset + 11 is computed in 32 bits: 0xFFFFFFF8 + 11 wraps to byte 3, so the
    // start is read from "015" and the uninterpreted byte 6.
    {"TargetWrapsInThirtyTwoBits",
     [] {
         return DrawingBuilder()
             .version("QZ1015")
             .locator(four_fillers_then({5, 0xFFFFFFF8u, 0}))
             .raw_at(6, Bytes{0x40})
             .bytes();
     },
     0x40353130},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocateScanStart, ::testing::ValuesIn(kLocatorCases),
                         fixtures::CaseName());

TEST(LocateScanStartTest, UninterpretedBytesDoNotMatter) {
    Bytes file = DrawingBuilder()
                     .version("QZ1015")
                     .locator(four_fillers_then({5, kSection, 0xFFFFFFFFu}))
                     .i32_at(kSection + 11, 777)
                     .bytes();
    for (size_t offset : {6u, 7u, 8u, 9u, 10u, 12u, 17u, 18u, 19u, 20u}) {
        file[offset] = 0xFF;
    }
    TempDirectory dir;
    const std::string path = fixtures::write_bytes(dir, file);
    DescriptorFile descriptor;
    ASSERT_TRUE(descriptor.open(path.c_str()));
    EXPECT_EQ(locate_scan_start(descriptor), 777);
}

}  // namespace
}  // namespace drawing
