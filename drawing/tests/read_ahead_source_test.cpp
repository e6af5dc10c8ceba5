// What ReadAheadSource promises: the bytes, positions and ends of the source beneath, asked for
// in requests of up to a MiB; seeks inside its block reach nothing beneath; its blocks grow only
// as bytes arrive, whatever length the source beneath claims.
#include "drawing/read_ahead_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "allocation_watch.h"
#include "drawing/drawing.h"
#include "drawing/source.h"
#include "drawing/testing/drawing_builder.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::AllocationWatch;
using fixtures::Block;
using fixtures::Bytes;
using fixtures::counting_bytes;
using fixtures::DrawingBuilder;
using fixtures::slice;

constexpr size_t kMiB = 1024 * 1024;

// A source over bytes that counts the calls that reach it, may claim another length, and may
// end one read short at a given offset (after which it goes on).
class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}

    size_t read(void* buffer, size_t count) override {
        ++reads;
        size_t wanted = count;
        if (short_at && position_ < *short_at && position_ + count > *short_at) {
            wanted = *short_at - position_;
            short_at.reset();
        }
        const size_t got = memory_.read(buffer, wanted);
        position_ += got;
        return got;
    }
    bool seek_to(int64_t offset) override {
        ++seeks;
        if (!memory_.seek_to(offset)) {
            return false;
        }
        position_ = static_cast<size_t>(offset < INT32_MAX ? offset : INT32_MAX);
        return true;
    }
    int64_t length() override { return claimed_length ? *claimed_length : memory_.length(); }

    int reads = 0;
    int seeks = 0;
    std::optional<int64_t> claimed_length;
    std::optional<size_t> short_at;

  private:
    MemorySource memory_;
    size_t position_ = 0;
};

// Reads `count` bytes at `offset`; what was read, or nothing when the seek was refused.
std::optional<Bytes> read_at(ByteSource& source, int64_t offset, size_t count) {
    if (!source.seek_to(offset)) {
        return std::nullopt;
    }
    Bytes got(count + 1);  // never empty: a read of nothing still has somewhere to go
    got.resize(source.read(got.data(), count));
    return got;
}

// The scan through `ahead` from the drawing's start, and the largest allocation it asked for.
size_t watched_scan(ReadAheadSource& ahead, PropertyTable& table) {
    AllocationWatch watch;
    EXPECT_TRUE(ahead.seek_to(0));
    EXPECT_TRUE(table.scan(ahead));
    return watch.largest_request();
}

TEST(ReadAheadSourceTest, ReadsSeeksAndEndsLikeTheSourceBeneath) {
    // Offsets and counts around the block sizes, from either end, past the end, and straight
    // through; then a long stretch of pseudo-random ones.
    const Bytes bytes = counting_bytes(3 * kMiB + 777);
    const int64_t size = static_cast<int64_t>(bytes.size());
    struct Step {
        int64_t offset;
        size_t count;
    };
    std::vector<Step> steps = {
        {0, 25},         {13, 4},       {2048, 32768},          {2048 + 32768, 31744},
        {16383, 2},      {0, 0},        {100, 2 * kMiB},        {5, kMiB},
        {size - 5, 10},  {size, 10},    {size + 12345, 10},     {INT64_MAX, 10},
        {INT32_MAX, 10}, {7, 9},        {0, bytes.size() + 10}, {-1, 1},
        {INT64_MIN, 1},  {kMiB - 1, 3}, {size - 1, 1},          {40000, 70000},
    };
    uint32_t state = 12345;
    const auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    for (int i = 0; i < 3000; ++i) {
        const int64_t offset =
            next(4) == 0 ? static_cast<int64_t>(next(static_cast<uint32_t>(size)))
                         : steps.back().offset + static_cast<int64_t>(steps.back().count) -
                               static_cast<int64_t>(next(64));
        const size_t count = next(8) == 0 ? next(3 * kMiB) : next(40000);
        steps.push_back({offset, count});
    }

    MemorySource plain(bytes.data(), bytes.size());
    CountingSource beneath(bytes);
    ReadAheadSource ahead(beneath);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.offset) + " " + std::to_string(step.count));
        ASSERT_EQ(read_at(ahead, step.offset, step.count), read_at(plain, step.offset, step.count));
        // And on from there, without a seek.
        Bytes more(100);
        Bytes expected(100);
        more.resize(ahead.read(more.data(), more.size()));
        expected.resize(plain.read(expected.data(), expected.size()));
        ASSERT_EQ(more, expected);
    }
    EXPECT_EQ(ahead.length(), size);
    beneath.claimed_length = INT64_MAX;
    EXPECT_EQ(ahead.length(), INT64_MAX);
}

TEST(ReadAheadSourceTest, SeeksAndReadsInsideTheBlockReachNothingBeneath) {
    // The header, the locator's value, and the scan's first windows of a small drawing.
    const Bytes bytes = counting_bytes(12000);
    CountingSource beneath(bytes);
    ReadAheadSource ahead(beneath);
    EXPECT_EQ(read_at(ahead, 0, 25), slice(bytes, 0, 25));
    EXPECT_EQ(read_at(ahead, 81, 4), slice(bytes, 81, 4));
    EXPECT_EQ(read_at(ahead, 2048, 32768), slice(bytes, 2048, 12000 - 2048));
    EXPECT_EQ(read_at(ahead, 12000, 10), Bytes());
    EXPECT_EQ(read_at(ahead, 3, 2), slice(bytes, 3, 2));
    EXPECT_EQ(beneath.seeks, 1);
    // The whole drawing in one read; each read that wanted more asked again and found the end.
    EXPECT_EQ(beneath.reads, 3);
}

TEST(ReadAheadSourceTest, ReadInPlaceGivesTheBlocksBytesOrNothing) {
    const Bytes bytes = counting_bytes(40000);
    CountingSource beneath(bytes);
    ReadAheadSource ahead(beneath);
    EXPECT_EQ(ahead.read_in_place(0, 10), nullptr) << "before the first seek";
    EXPECT_EQ(read_at(ahead, 100, 50), slice(bytes, 100, 50));
    // The 50 bytes read and the next 200, where the block holds them; the position moves on.
    const uint8_t* held = ahead.read_in_place(50, 200);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Bytes(held, held + 250), slice(bytes, 100, 250));
    Bytes next(4);
    EXPECT_EQ(ahead.read(next.data(), next.size()), 4u);
    EXPECT_EQ(next, slice(bytes, 350, 4));
    // Bytes before the block, or past its end, are not in one piece: nothing moves.
    EXPECT_EQ(ahead.read_in_place(355, 0), nullptr);
    EXPECT_EQ(ahead.read_in_place(0, ReadAheadSource::kFirstBlock), nullptr);
    EXPECT_EQ(ahead.read(next.data(), next.size()), 4u);
    EXPECT_EQ(next, slice(bytes, 354, 4));
    EXPECT_EQ(beneath.reads, 1);
}

TEST(ReadAheadSourceTest, ShortReadEndsTheReadThatReachesItAndTheNextAsksAgain) {
    const Bytes bytes = counting_bytes(50000);
    for (const size_t cut : {size_t{1}, size_t{16383}, size_t{20000}, size_t{45000}}) {
        SCOPED_TRACE(cut);
        CountingSource direct(bytes);
        direct.short_at = cut;
        CountingSource beneath(bytes);
        beneath.short_at = cut;
        ReadAheadSource ahead(beneath);
        EXPECT_EQ(read_at(ahead, 0, 40000), read_at(direct, 0, 40000));
        for (int i = 0; i < 3; ++i) {
            Bytes got(bytes.size());
            Bytes expected(bytes.size());
            got.resize(ahead.read(got.data(), got.size()));
            expected.resize(direct.read(expected.data(), expected.size()));
            EXPECT_EQ(got, expected);
        }
    }
}

// A drawing of `size` bytes whose only property block lies 64 KiB before the end, so that the
// scan reads nearly all of it; the locator names `scan_start` when it is not negative.
DrawingBuilder large_drawing(size_t size, int32_t scan_start) {
    DrawingBuilder drawing;
    if (scan_start >= 0) {
        drawing.scan_start(scan_start);
    }
    return drawing.block_at(size - 64 * 1024, Block().title("far").author("a").end()).pad_to(size);
}

struct RequestCase {
    const char* name;
    size_t size;
    int32_t scan_start;  // -1: the fallback, 2048
};

class ScanThroughReadAhead : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ScanThroughReadAhead, ReadsAtMostAboutOneRequestPerMiBWithTheSameResults) {
    const RequestCase& c = GetParam();
    const Bytes bytes = large_drawing(c.size, c.scan_start).bytes();
    MemorySource plain(bytes.data(), bytes.size());
    PropertyTable expected;
    ASSERT_TRUE(expected.scan(plain));

    CountingSource beneath(bytes);
    ReadAheadSource ahead(beneath);
    PropertyTable table;
    ASSERT_TRUE(ahead.seek_to(0));
    EXPECT_TRUE(table.scan(ahead));
    for (int slot = 0; slot < kTextSlotCount; ++slot) {
        EXPECT_EQ(fixtures::slot_text(table, slot), fixtures::slot_text(expected, slot));
    }
    // The header, the first blocks while they grow to a MiB, then one request a MiB, and the
    // one that finds the end.
    const size_t start = c.scan_start >= 0 ? static_cast<size_t>(c.scan_start) : 2048;
    const size_t scanned_mib = (c.size - start + kMiB - 1) / kMiB;
    EXPECT_LE(static_cast<size_t>(beneath.reads), scanned_mib + 6);
}

const RequestCase kRequestCases[] = {
    {"SmallDrawing", 100 * 1024, -1},
    {"OneMiB", kMiB, -1},
    {"FiveMiBAndABit", 5 * kMiB + 123, -1},
    {"TwelveMiB", 12 * kMiB, -1},
    {"ScanStartFarIn", 12 * kMiB, 7 * 1024 * 1024 + 5},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanThroughReadAhead, ::testing::ValuesIn(kRequestCases),
                         fixtures::CaseName());

TEST(ReadAheadSourceTest, BlocksGrowOnlyAsBytesArriveWhateverTheClaimedLength) {
    for (const size_t size : {size_t{3000}, size_t{8192}, size_t{16384}, size_t{16385},
                              size_t{40000}, size_t{300000}, 3 * kMiB}) {
        SCOPED_TRACE(size);
        const Bytes bytes = DrawingBuilder().block(Block().title("t").end()).pad_to(size).bytes();
        CountingSource beneath(bytes);
        beneath.claimed_length = INT64_MAX;
        ReadAheadSource ahead(beneath);
        PropertyTable table;
        size_t largest = watched_scan(ahead, table);
        {
            AllocationWatch watch;
            // Past the end and back, as a hostile reader might.
            EXPECT_EQ(read_at(ahead, 1 << 30, 100), Bytes());
            EXPECT_EQ(read_at(ahead, 0, bytes.size() + 100), bytes);
            largest = std::max(largest, watch.largest_request());
        }
        EXPECT_LT(largest, 2 * size);
        if (size < ReadAheadSource::kFirstBlock) {
            // The title's text alone: the drawing stays in the block inside the object.
            EXPECT_LT(largest, 16u);
        }
    }
}

TEST(ReadAheadSourceTest, BlockThatCannotBeAllocatedLeavesTheOneBefore) {
    const Bytes bytes = large_drawing(3 * kMiB, -1).bytes();
    CountingSource beneath(bytes);
    ReadAheadSource ahead(beneath);
    PropertyTable table;
    constexpr size_t kRefusedFrom = 64 * 1024;
    {
        AllocationWatch watch(kRefusedFrom);
        ASSERT_TRUE(ahead.seek_to(0));
        EXPECT_TRUE(table.scan(ahead));
        EXPECT_GT(watch.refused_count(), 0u);
    }
    EXPECT_EQ(fixtures::slot_text(table, kTitle), "far");
    EXPECT_EQ(fixtures::slot_text(table, kAuthor), "a");
}

TEST(ReadAheadSourceTest, NextLayerTakesTheLargestBlockTheLastOneLeft) {
    const Bytes bytes = large_drawing(3 * kMiB, -1).bytes();
    for (int layer = 0; layer < 3; ++layer) {
        SCOPED_TRACE(layer);
        CountingSource beneath(bytes);
        ReadAheadSource ahead(beneath);
        PropertyTable table;
        const size_t largest = watched_scan(ahead, table);
        EXPECT_EQ(fixtures::slot_text(table, kTitle), "far");
        if (layer > 0) {
            // Only the first, small blocks were allocated; the largest was the one left over.
            EXPECT_LT(largest, ReadAheadSource::kLargestBlock / 4);
        }
    }
}

}  // namespace
}  // namespace drawing
