// What StreamSource promises the reader over the streams a host may hand it: a stream that
// seeks is read in place; one that cannot is copied whole, forward, before the first byte is
// handed out; a failed Read is the end; Stat and Seek failures and positions past the end are
// survived.
#include "drawing/stream_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "drawing/drawing.h"
#include "drawing/preview.h"
#include "drawing/read_ahead_source.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/test_streams.h"
#include "drawing/tests/allocation_watch.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::Block;
using fixtures::Bytes;
using fixtures::counting_bytes;
using fixtures::DibBuilder;
using fixtures::DrawingBuilder;
using fixtures::slice;
using fixtures::StreamFaults;
using fixtures::StreamPtr;

StreamPtr stream_over(const Bytes& bytes, const StreamFaults& faults) {
    return fixtures::faulty_stream(fixtures::memory_stream(bytes.data(), bytes.size()), faults);
}

StreamFaults forward_only() {
    StreamFaults faults;
    faults.seek_fails = true;
    return faults;
}

// Reads `count` bytes at `offset`; what was read, or nothing when the seek was refused.
std::optional<Bytes> read_at(ByteSource& source, int64_t offset, size_t count) {
    if (!source.seek_to(offset)) {
        return std::nullopt;
    }
    Bytes got(count);
    got.resize(source.read(got.data(), count));
    return got;
}

struct StreamCase {
    const char* name;
    StreamFaults faults;
    size_t size;
    bool copied;
};

class StreamSourceOver : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamSourceOver, ReadsSeeksAndEndsLikeTheBytes) {
    const StreamCase& c = GetParam();
    const Bytes bytes = counting_bytes(c.size);
    const StreamPtr stream = stream_over(bytes, c.faults);
    ASSERT_TRUE(stream);
    StreamSource source(stream.get());
    EXPECT_EQ(source.length(), static_cast<int64_t>(c.size));
    EXPECT_EQ(source.copied(), c.copied);
    // Forward, backward, across the whole, and to the end.
    EXPECT_EQ(read_at(source, 100, 50), slice(bytes, 100, 50));
    EXPECT_EQ(read_at(source, 3, 20), slice(bytes, 3, 20));
    EXPECT_EQ(read_at(source, 0, c.size + 10), bytes);
    Bytes more(4);
    EXPECT_EQ(source.read(more.data(), more.size()), 0u);
    EXPECT_EQ(read_at(source, static_cast<int64_t>(c.size) - 5, 10), slice(bytes, c.size - 5, 5));
    // Past the end is a place to stand, however far; before the start is none.
    EXPECT_EQ(read_at(source, static_cast<int64_t>(c.size), 10), Bytes());
    EXPECT_EQ(read_at(source, static_cast<int64_t>(c.size) + 12345, 10), Bytes());
    EXPECT_EQ(read_at(source, INT64_MAX, 10), Bytes());
    EXPECT_EQ(read_at(source, INT32_MAX, 10), Bytes());
    EXPECT_FALSE(source.seek_to(-1));
    EXPECT_FALSE(source.seek_to(INT64_MIN));
    EXPECT_EQ(read_at(source, 7, 9), slice(bytes, 7, 9));
    EXPECT_EQ(source.length(), static_cast<int64_t>(c.size));
}

StreamCase stream_case(const char* name, bool seek_fails, bool stat_fails, ULONG longest_read,
                       int64_t stated_size, size_t size) {
    StreamFaults faults;
    faults.seek_fails = seek_fails;
    faults.stat_fails = stat_fails;
    faults.longest_read = longest_read;
    faults.stated_size = stated_size;
    return {name, faults, size, seek_fails};
}

// Sizes around the first block of a copy whose size is unknown (64 KiB) make it grow.
const StreamCase kStreamCases[] = {
    stream_case("Seekable", false, false, 0, -1, 5000),
    stream_case("SeekableShortReads", false, false, 7, -1, 5000),
    // Without Stat the length is measured at the stream's end, and the position kept.
    stream_case("SeekableWithoutStat", false, true, 0, -1, 5000),
    stream_case("ForwardOnly", true, false, 0, -1, 5000),
    stream_case("ForwardOnlyShortReads", true, false, 7, -1, 5000),
    stream_case("ForwardOnlyWithoutStat", true, true, 0, -1, 200000),
    stream_case("ForwardOnlyWithoutStatExactBlock", true, true, 0, -1, 65536),
    stream_case("ForwardOnlyStatingTooLittle", true, false, 3, 10, 70000),
    stream_case("ForwardOnlyStatingTooMuch", true, false, 0, 90000, 5000),
    stream_case("ForwardOnlyStatingZero", true, false, 0, 0, 5000),
};

INSTANTIATE_TEST_SUITE_P(Cases, StreamSourceOver, ::testing::ValuesIn(kStreamCases),
                         fixtures::CaseName());

TEST(StreamSourceTest, ShellStreamOnAFileSeeksInPlace) {
    fixtures::TempDirectory dir;
    const Bytes bytes = counting_bytes(3000);
    const std::string path = fixtures::write_bytes(dir, bytes);
    const StreamPtr stream = fixtures::file_stream(path);
    ASSERT_TRUE(stream);
    StreamSource source(stream.get());
    EXPECT_FALSE(source.copied());
    EXPECT_EQ(source.length(), 3000);
    EXPECT_EQ(read_at(source, 2990, 20), slice(bytes, 2990, 10));
    EXPECT_EQ(read_at(source, 1, 2), slice(bytes, 1, 2));
    EXPECT_EQ(read_at(source, INT64_MAX, 10), Bytes());
    EXPECT_EQ(read_at(source, 0, 4), slice(bytes, 0, 4));
}

TEST(StreamSourceTest, OffsetsCountFromTheStreamsStart) {
    const Bytes bytes = counting_bytes(100);
    const StreamPtr stream = fixtures::memory_stream(bytes.data(), bytes.size());
    Bytes skipped(40);
    ULONG got = 0;
    ASSERT_EQ(stream->Read(skipped.data(), 40, &got), S_OK);
    StreamSource source(stream.get());
    EXPECT_EQ(read_at(source, 0, 5), slice(bytes, 0, 5));
}

TEST(StreamSourceTest, ForwardOnlyStreamIsCopiedFromWhereItStands) {
    // It cannot be taken back to its start: its first byte is the one it stands at.
    const Bytes bytes = counting_bytes(100);
    const StreamPtr stream = stream_over(bytes, forward_only());
    Bytes skipped(40);
    ULONG got = 0;
    ASSERT_EQ(stream->Read(skipped.data(), 40, &got), S_OK);
    StreamSource source(stream.get());
    EXPECT_EQ(source.length(), 60);
    EXPECT_EQ(read_at(source, 0, 5), slice(bytes, 40, 5));
}

TEST(StreamSourceTest, NoStreamReadsNothing) {
    StreamSource source(nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(source.read(&byte, 1), 0u);
    EXPECT_FALSE(source.seek_to(0));
    EXPECT_EQ(source.length(), -1);
    EXPECT_FALSE(source.copied());
}

TEST(StreamSourceTest, ForwardOnlyStreamTooLargeToCopyReadsNothing) {
    const Bytes bytes = counting_bytes(100);
    StreamFaults faults = forward_only();
    faults.stated_size = static_cast<int64_t>(StreamSource::kMaxCopiedBytes) + 1;
    const StreamPtr stream = stream_over(bytes, faults);
    StreamSource source(stream.get());
    EXPECT_FALSE(source.copied());
    EXPECT_FALSE(source.seek_to(0));
    uint8_t byte = 0;
    EXPECT_EQ(source.read(&byte, 1), 0u);
    EXPECT_EQ(source.length(), -1);
    // Nothing of it was taken: not a partial drawing.
    ULONG got = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &got), S_OK);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, bytes[0]);
}

TEST(StreamSourceTest, ReadThatFailsIsTheEnd) {
    const Bytes bytes = counting_bytes(5000);
    StreamFaults faults;
    faults.fail_after = 1000;
    faults.longest_read = 5;
    const StreamPtr stream = stream_over(bytes, faults);
    StreamSource source(stream.get());
    EXPECT_EQ(read_at(source, 500, 2000), slice(bytes, 500, 1000));
    Bytes more(10);
    EXPECT_EQ(source.read(more.data(), more.size()), 0u);
    // The stream's length is still what Stat says.
    EXPECT_EQ(source.length(), 5000);

    // A copy ends where the reads failed: the drawing is as long as what could be read.
    faults.seek_fails = true;
    const StreamPtr forward = stream_over(bytes, faults);
    StreamSource copied(forward.get());
    EXPECT_EQ(copied.length(), 1000);
    EXPECT_EQ(read_at(copied, 0, 2000), slice(bytes, 0, 1000));
}

// A stream that cannot seek is copied into a block that grows as its bytes come: what Stat
// claims, however large, never sizes a request, and the copy is the stream's bytes.
TEST(StreamSourceTest, CopyOfAForwardOnlyStreamGrowsOnlyAsItsBytesCome) {
    for (const size_t size : {size_t{3000}, size_t{4096}, size_t{8000}, size_t{70000}}) {
        for (const int64_t stated : {int64_t{-1}, int64_t{900} << 20}) {
            SCOPED_TRACE(std::to_string(size) + " stating " + std::to_string(stated));
            const Bytes bytes = counting_bytes(size);
            StreamFaults faults = forward_only();
            faults.stated_size = stated;
            const StreamPtr stream = stream_over(bytes, faults);
            StreamSource source(stream.get());
            size_t largest = 0;
            {
                fixtures::AllocationWatch watch;
                EXPECT_TRUE(source.copied());
                largest = watch.largest_request();
            }
            EXPECT_LT(largest, 2 * size);
            EXPECT_EQ(read_at(source, 0, size + 10), bytes);
        }
    }
}

// The scan through the read-ahead layer over the shell's stream on a file asks the stream for
// about one Read a MiB, with the results of the scan over the stream itself; a stream that
// cannot seek gives the same through its copy.
TEST(StreamSourceTest, ScanThroughReadAheadReadsTheStreamAMiBAtATime) {
    constexpr size_t kMiB = 1024 * 1024;
    fixtures::TempDirectory dir;
    const std::string path = dir.file("large.kel");
    ASSERT_TRUE(fixtures::write_large_drawing(path, 9 * kMiB, 64 * 1024, "far"));
    PropertyTable expected;
    {
        const StreamPtr plain = fixtures::file_stream(path);
        StreamSource source(plain.get());
        ASSERT_TRUE(source.seek_to(0));
        ASSERT_TRUE(expected.scan(source));
    }
    for (const bool seek_fails : {false, true}) {
        SCOPED_TRACE(seek_fails ? "forward only" : "seekable");
        StreamFaults faults;
        faults.seek_fails = seek_fails;
        const StreamPtr counted = fixtures::faulty_stream(fixtures::file_stream(path), faults);
        ASSERT_TRUE(counted);
        StreamSource source(counted.get());
        ReadAheadSource ahead(source);
        PropertyTable table;
        ASSERT_TRUE(ahead.seek_to(0));
        EXPECT_TRUE(table.scan(ahead));
        for (int slot = 0; slot < kTextSlotCount; ++slot) {
            EXPECT_EQ(fixtures::slot_text(table, slot), fixtures::slot_text(expected, slot));
        }
        if (!seek_fails) {
            // 9 MiB from byte 2048 on, the first blocks while they grow, and the end.
            EXPECT_LE(fixtures::read_calls(counted.get()), 9 + 6);
        }
    }
}

// A forward-only stream whose reads fail part of the way through reads like the drawing cut
// there: the scan keeps what the bytes before gave, and the preview needs its bytes whole.
TEST(StreamSourceTest, ForwardOnlyStreamFailingMidWayReadsLikeTheDrawingCutThere) {
    const Bytes bitmap = DibBuilder(6, 4, 24).fill(0x336699).bytes();
    const Bytes drawing = DrawingBuilder()
                              .block(Block().title("first").end())
                              .preview(bitmap)
                              .pad_to(40000)
                              .block_at(60000, Block().title("last").author("a").end())
                              .pad_to(70000)
                              .bytes();
    const size_t cuts[] = {0, 10, 2100, 2200, 30000, 60010, 60030, 69999};
    for (const size_t cut : cuts) {
        SCOPED_TRACE(cut);
        StreamFaults faults = forward_only();
        faults.fail_after = static_cast<int64_t>(cut);
        faults.longest_read = 4096;
        const Bytes cut_drawing = slice(drawing, 0, cut);

        PropertyTable expected_table;
        MemorySource cut_source(cut_drawing.data(), cut_drawing.size());
        const bool expected_found = expected_table.scan(cut_source);
        cut_source.seek_to(0);
        const auto expected_bitmap = read_preview_bitmap(cut_source);

        const StreamPtr scanned = stream_over(drawing, faults);
        StreamSource scan_source(scanned.get());
        PropertyTable table;
        EXPECT_EQ(table.scan(scan_source), expected_found);
        for (int slot = 0; slot < kTextSlotCount; ++slot) {
            EXPECT_EQ(fixtures::slot_text(table, slot), fixtures::slot_text(expected_table, slot));
        }
        const StreamPtr previewed = stream_over(drawing, faults);
        StreamSource preview_source(previewed.get());
        const auto got_bitmap = read_preview_bitmap(preview_source);
        ASSERT_EQ(got_bitmap.has_value(), expected_bitmap.has_value());
        if (got_bitmap) {
            EXPECT_EQ(Bytes(got_bitmap->bytes.get(), got_bitmap->bytes.get() + got_bitmap->size),
                      Bytes(expected_bitmap->bytes.get(),
                            expected_bitmap->bytes.get() + expected_bitmap->size));
        }
    }
}

// The scan and the preview read both seek back: the scan to the start the locator names, here
// the drawing's first byte, behind the locator; the preview read to a bitmap stored before its
// directory. Over a forward-only stream the copy serves those seeks; the stream itself is read
// forward once.
TEST(StreamSourceTest, ReaderSeeksBackAndAForwardOnlyStreamStillGivesItsResults) {
    const Bytes bitmap = DibBuilder(3, 3, 8).colour(0).colour(0xFFFFFF).pixel(1, 1, 1).bytes();
    const Bytes drawing =
        DrawingBuilder()
            .scan_start(0)
            .block_at(100, Block().title("early").end())
            .image_offset(4000)
            .preview_directory_at(
                4000, {{2, 20000, 0xFFFFFFF0u}, {2, 3000, static_cast<uint32_t>(bitmap.size())}})
            .raw_at(3000, bitmap)
            .pad_to(21000)
            .bytes();
    for (const bool seek_fails : {false, true}) {
        SCOPED_TRACE(seek_fails ? "forward only" : "seekable");
        StreamFaults faults;
        faults.seek_fails = seek_fails;
        const StreamPtr stream = stream_over(drawing, faults);
        StreamSource source(stream.get());
        ASSERT_TRUE(source.seek_to(0));
        PropertyTable table;
        EXPECT_TRUE(table.scan(source));
        EXPECT_EQ(fixtures::slot_text(table, kTitle), "early");
        ASSERT_TRUE(source.seek_to(0));
        const auto got = read_preview_bitmap(source);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(Bytes(got->bytes.get(), got->bytes.get() + got->size), bitmap);
        if (seek_fails) {
            // The first call's Seek told the stream's kind; nothing asked the stream again.
            EXPECT_EQ(fixtures::seek_calls(stream.get()), 1);
        }
    }
}

}  // namespace
}  // namespace drawing
