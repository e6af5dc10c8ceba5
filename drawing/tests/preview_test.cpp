#include "drawing/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/watchdog.h"
#include "sources.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace drawing {
namespace {

using fixtures::AllocationWatch;
using fixtures::Block;
using fixtures::Bytes;
using fixtures::DibBuilder;
using fixtures::DrawingBuilder;
using fixtures::PreviewEntry;
using fixtures::TempDirectory;

constexpr uint32_t kDirectory = 4096;
constexpr uint32_t kDataA = 8192;
constexpr uint32_t kDataB = 12288;
constexpr uint32_t kFileSize = 16384;

const Bytes kBitmapA = DibBuilder(5, 3, 24).fill(0x112233).pixel(2, 1, 0xABCDEF).bytes();
const Bytes kBitmapB =
    DibBuilder(4, -4, 8).colour(0x000000).colour(0xFF8000).pixel(1, 1, 1).bytes();

Bytes bytes_of(const PreviewBitmap& bitmap) {
    return Bytes(bitmap.bytes.get(), bitmap.bytes.get() + bitmap.size);
}

// A drawing whose preview directory lies at kDirectory, with the two bitmaps at kDataA and
// kDataB.
DrawingBuilder drawing_with(std::vector<PreviewEntry> entries) {
    return DrawingBuilder()
        .image_offset(kDirectory)
        .preview_directory_at(kDirectory, std::move(entries))
        .raw_at(kDataA, kBitmapA)
        .raw_at(kDataB, kBitmapB)
        .pad_to(kFileSize);
}

const PreviewEntry kEntryA{2, kDataA, static_cast<uint32_t>(kBitmapA.size())};
const PreviewEntry kEntryB{2, kDataB, static_cast<uint32_t>(kBitmapB.size())};

struct PreviewCase {
    const char* name;
    DrawingBuilder drawing;
    std::optional<Bytes> expected;
};

class ReadPreviewBitmap : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(ReadPreviewBitmap, ReturnsTheFirstReadableBitmapEntry) {
    TempDirectory dir;
    const std::string path = fixtures::write_drawing(dir, GetParam().drawing);
    for (const fixtures::SourceKind kind : fixtures::kSourceKinds) {
        SCOPED_TRACE(fixtures::source_name(kind));
        fixtures::DrawingUnderTest drawing(kind, path);
        std::optional<PreviewBitmap> bitmap;
        size_t largest_request = 0;
        {
            AllocationWatch watch;
            bitmap = drawing.read_preview();
            largest_request = watch.largest_request();
        }
        // Only the block that is returned is allocated: never one for a size that the file
        // cannot hold after the entry's start.
        EXPECT_LE(largest_request, GetParam().expected ? GetParam().expected->size() : 0u);
        ASSERT_EQ(bitmap.has_value(), GetParam().expected.has_value());
        if (bitmap) {
            EXPECT_EQ(bitmap->size, GetParam().expected->size());
            EXPECT_EQ(bytes_of(*bitmap), *GetParam().expected);
        }
    }
}

const PreviewCase kPreviewCases[] = {
    {"OneBitmap", DrawingBuilder().preview(kBitmapA), kBitmapA},
    {"PreviewAfterAPropertyBlock",
     DrawingBuilder().block(Block().title("t").end()).preview(kBitmapB), kBitmapB},
    {"CodesOneTwoThree", drawing_with({{1, kDataB, 0x7FFFFFFFu}, kEntryA, {3, 0, 0xFFFFFFFFu}}),
     kBitmapA},
    {"FirstOfTwoBitmapsWins", drawing_with({kEntryA, kEntryB}), kBitmapA},
    {"FirstBitmapRunsPastTheEnd", drawing_with({{2, kDataB, kFileSize - kDataB + 1}, kEntryB}),
     kBitmapB},
    {"FirstBitmapStartsPastTheEnd", drawing_with({{2, kFileSize + 100, 10}, kEntryA}), kBitmapA},
    {"FirstBitmapStartsAboveTwoGigabytes", drawing_with({{2, 0x80000000u, 10}, kEntryB}), kBitmapB},
    {"ForgedSizeIsSkipped", drawing_with({{2, kDataA, 0xFFFFFFFFu}, kEntryB}), kBitmapB},
    {"ForgedSizeJustAboveWhatTheFileHolds",
     drawing_with({{2, kDataA, kFileSize - kDataA + 1}, kEntryB}), kBitmapB},
    {"BitmapEndingAtTheEndOfTheFile", drawing_with({{2, kDataA, kFileSize - kDataA}}),
     [] {
         const Bytes file = drawing_with({}).bytes();
         return Bytes(file.begin() + kDataA, file.end());
     }()},
    {"FailedEntryThenOtherCodeThenBitmap",
     drawing_with({{2, kFileSize + 1, 4}, {7, kDataA, 4}, kEntryB}), kBitmapB},
    {"SizeZero", drawing_with({{2, kDataA, 0}, kEntryB}), Bytes()},
    {"DataThatIsNoBitmap", drawing_with({{2, 100, 5}}).raw_at(100, std::string_view("hello")),
     fixtures::bytes_of("hello")},
    {"LaterEntriesAreNotReadOnceOneSucceeds",
     // The count says 2, but the file ends after the first entry.
     DrawingBuilder()
         .raw_at(100, kBitmapA)
         .image_offset(1000)
         .preview_directory_at(1000, {{2, 100, static_cast<uint32_t>(kBitmapA.size())}}, 2),
     kBitmapA},
    {"CountZero", drawing_with({kEntryA}).preview_directory_at(kDirectory, {kEntryA}, 0),
     std::nullopt},
    {"NoBitmapEntry", drawing_with({{1, kDataA, 10}, {3, kDataB, 10}}), std::nullopt},
    {"EveryBitmapFails", drawing_with({{2, kFileSize, 1}, {2, kDataA, 0xFFFFFFFFu}}), std::nullopt},
    {"ImageOffsetZeroReadsTheHeaderAsDirectory", DrawingBuilder().pad_to(100), std::nullopt},
    {"ImageOffsetBeyondTheEnd", drawing_with({kEntryA}).image_offset(kFileSize + 1), std::nullopt},
    {"ImageOffsetAboveTwoGigabytes", drawing_with({kEntryA}).image_offset(0x80000000u),
     std::nullopt},
    {"CountIsTheLastByte", DrawingBuilder().image_offset(100).preview_directory_at(100, {}, 1),
     std::nullopt},
    {"DirectoryEndsInsideAnEntry",
     DrawingBuilder()
         .image_offset(100)
         .preview_directory_at(100, {{1, 0, 0}, {2, 200, 4}})
         .cut_to(100 + 21 + 9 + 5),
     std::nullopt},
    {"BitmapEntryCutByTheEndOfTheFile",
     DrawingBuilder().image_offset(100).preview_directory_at(100, {{2, 0, 4}}).cut_to(129),
     std::nullopt},
    {"ShorterThanTheImageOffsetField", DrawingBuilder().cut_to(16), std::nullopt},
    {"EmptyFile", DrawingBuilder().cut_to(0), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadPreviewBitmap, ::testing::ValuesIn(kPreviewCases),
                         fixtures::CaseName());

// Bytes in memory behind a length that a hostile stream might claim.
class ClaimingSource final : public ByteSource {
  public:
    ClaimingSource(const Bytes& bytes, int64_t claimed)
        : memory_(bytes.data(), bytes.size()), claimed_(claimed) {}
    size_t read(void* buffer, size_t count) override { return memory_.read(buffer, count); }
    bool seek_to(int64_t offset) override { return memory_.seek_to(offset); }
    int64_t length() override { return claimed_; }

  private:
    MemorySource memory_;
    int64_t claimed_;
};

// A source that claims 2^63 - 1 bytes over a drawing of a few KiB whose first entry declares
// hundreds of MiB: the bytes are read in steps that grow only as they come, so the largest
// request stays below twice the drawing, and the entry after it is still found.
TEST(ReadPreviewBitmapTest, ClaimedLengthAndDeclaredSizeNeverSizeARequest) {
    const Bytes small = DibBuilder(3, 3, 24).fill(0x445566).bytes();
    for (const size_t size : {size_t{3000}, size_t{5000}, size_t{8000}}) {
        for (const bool with_later_entry : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (with_later_entry ? " with a later entry" : ""));
            std::vector<PreviewEntry> entries = {{2, 1000, 600u << 20}};
            if (with_later_entry) {
                entries.push_back({2, 200, static_cast<uint32_t>(small.size())});
            }
            const Bytes drawing = DrawingBuilder()
                                      .image_offset(100)
                                      .preview_directory_at(100, entries)
                                      .raw_at(200, small)
                                      .pad_to(size)
                                      .bytes();
            ClaimingSource source(drawing, INT64_MAX);
            std::optional<PreviewBitmap> bitmap;
            size_t largest = 0;
            {
                AllocationWatch watch;
                bitmap = read_preview_bitmap(source);
                largest = watch.largest_request();
            }
            EXPECT_LT(largest, 2 * size);
            ASSERT_EQ(bitmap.has_value(), with_later_entry);
            if (bitmap) {
                EXPECT_EQ(bytes_of(*bitmap), small);
            }
        }
    }
}

TEST(ReadPreviewBitmapTest, PathsThatCannotBeOpened) {
    TempDirectory dir;
    EXPECT_FALSE(read_preview_bitmap(nullptr).has_value());
    EXPECT_FALSE(read_preview_bitmap(dir.file("missing.kel").c_str()).has_value());
    EXPECT_FALSE(read_preview_bitmap(dir.path().string().c_str()).has_value());
}

TEST(ReadPreviewBitmapTest, BitmapThatCannotBeAllocatedGivesWayToTheNext) {
    TempDirectory dir;
    // Only bitmap A is large enough to be refused.
    ASSERT_GT(kBitmapA.size(), kBitmapB.size());
    const std::string path = fixtures::write_drawing(dir, drawing_with({kEntryA, kEntryB}));
    std::optional<PreviewBitmap> bitmap;
    {
        AllocationWatch watch(kBitmapA.size());
        bitmap = read_preview_bitmap(path.c_str());
        EXPECT_EQ(watch.refused_count(), 1u);
    }
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(bytes_of(*bitmap), kBitmapB);
}

TEST(ReadPreviewBitmapTest, ForgedSizeIsNeverAllocated) {
    TempDirectory dir;
    const std::string path =
        fixtures::write_drawing(dir, drawing_with({{2, kDataA, 0xFFFFFFF0u}, {2, 0, 0x7FFFFFFFu}}));
    AllocationWatch watch;
    EXPECT_FALSE(read_preview_bitmap(path.c_str()).has_value());
    EXPECT_LE(watch.largest_request(), kFileSize);
}

TEST(ReadPreviewBitmapTest, ReadsTheSameFileAgainAfterwards) {
    // The file is closed on every path: a writer that shares with nobody gets in afterwards,
    // and no descriptor is left behind.
    TempDirectory dir;
    const std::string path = fixtures::write_drawing(dir, DrawingBuilder().preview(kBitmapA));
    const std::string broken =
        fixtures::write_drawing(dir, drawing_with({{2, kFileSize, 4}}), "broken.kel");
#ifndef _WIN32
    const auto open_descriptors = [] {
        const std::filesystem::directory_iterator fds("/proc/self/fd");
        return std::distance(begin(fds), end(fds));
    };
    const auto before = open_descriptors();
#endif
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(read_preview_bitmap(broken.c_str()).has_value());
        ASSERT_TRUE(read_preview_bitmap(path.c_str()).has_value());
    }
#ifndef _WIN32
    EXPECT_EQ(open_descriptors(), before);
#endif
    DrawingFile file;
    EXPECT_TRUE(file.open(path.c_str(), DrawingFile::kModeAppend));
    file.close();
    EXPECT_TRUE(file.open(broken.c_str(), DrawingFile::kModeAppend));
}

// Another program that holds the drawing open keeps neither its preview nor its properties from
// being read, as long as it lets others read the file.
class OpenElsewhereTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fixtures::write_drawing(
            dir_, DrawingBuilder().block(Block().title("shared").end()).preview(kBitmapA));
    }
    void expect_read() {
        const auto bitmap = read_preview_bitmap(path_.c_str());
        ASSERT_TRUE(bitmap.has_value());
        EXPECT_EQ(bytes_of(*bitmap), kBitmapA);
        PropertyTable table;
        EXPECT_TRUE(table.scan_file(path_.c_str()));
        EXPECT_STREQ(table.texts[kTitle].get(), "shared");
    }

    TempDirectory dir_;
    std::string path_;
};

TEST_F(OpenElsewhereTest, HeldByAnotherReader) {
    DrawingFile holder;
    ASSERT_TRUE(holder.open(path_.c_str(), DrawingFile::kModeRead));
    expect_read();
}

#ifdef _WIN32
struct Holder {
    const char* name;
    DWORD access;
    DWORD share;
    bool readable;
};

// The holder's share mode decides: it must let others read. One that shares nothing keeps the
// reader out, and the reader gives up at once.
const Holder kHolders[] = {
    {"ReadingSharingRead", GENERIC_READ, FILE_SHARE_READ, true},
    {"ReadingSharingEverything", GENERIC_READ,
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    {"WritingSharingRead", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, true},
    {"WritingSharingReadAndWrite", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
     true},
    {"ReadingSharingNothing", GENERIC_READ, 0, false},
    {"WritingSharingNothing", GENERIC_READ | GENERIC_WRITE, 0, false},
};

class HeldByAnotherProgramTest : public OpenElsewhereTest,
                                 public ::testing::WithParamInterface<Holder> {};

TEST_P(HeldByAnotherProgramTest, ReadWhenTheHolderLetsOthersRead) {
    const Holder& holder = GetParam();
    HANDLE other = CreateFileA(path_.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    if (holder.readable) {
        expect_read();
    } else {
        fixtures::Watchdog watchdog(holder.name);
        EXPECT_FALSE(read_preview_bitmap(path_.c_str()).has_value());
        PropertyTable table;
        EXPECT_FALSE(table.scan_file(path_.c_str()));
    }
    CloseHandle(other);
    expect_read();
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldByAnotherProgramTest, ::testing::ValuesIn(kHolders),
                         fixtures::CaseName());
#else
TEST_F(OpenElsewhereTest, LockedByAnotherOpener) {
    // Advisory locks are for writers among themselves; a reader neither takes nor heeds one.
    for (const int lock : {LOCK_SH, LOCK_EX}) {
        const int other = ::open(path_.c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, lock | LOCK_NB), 0);
        expect_read();
        ::close(other);
    }
}
#endif

}  // namespace
}  // namespace drawing
