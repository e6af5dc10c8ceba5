// What MappedFileSource promises: the scan over a map of the file, a window at a time, gives the
// scan over the file's bytes; only regular files are mapped; a file shortened while mapped
// costs no crash, reads as zeros where it was cut, and says so, so that the reader can read the
// file again as it now is.
#include "drawing/mapped_file_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/read_ahead_source.h"
#include "drawing/source.h"
#include "drawing/testing/drawing_builder.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::Block;
using fixtures::Bytes;
using fixtures::DrawingBuilder;
using fixtures::slot_text;
using fixtures::TempDirectory;

constexpr size_t kWindow = MappedFileSource::kWindow;

class MappedFileSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(install_mapping_fault_handler()); }
    TempDirectory dir_;
};

// A block around the ends of the first two windows (where the map moves on, 1 KiB and a page
// behind the scan's position) and across the scan window's carry-over there is found as the scan
// over the bytes in memory finds it; one block at a time, since each block found replaces the
// table. Reads across a window's end give the file's bytes.
TEST_F(MappedFileSourceTest, ScanOverWindowsIsTheScanOverTheBytes) {
    const size_t offsets[] = {kWindow - 40000,    kWindow - 20,    kWindow - 4096 - 7, kWindow + 3,
                              2 * kWindow - 1030, 2 * kWindow - 8, 2 * kWindow + 4090};
    const std::string path = dir_.file("drawing.kel");
    for (const size_t offset : offsets) {
        SCOPED_TRACE(offset);
        const Bytes bytes =
            DrawingBuilder()
                .block_at(offset, Block().title("at " + std::to_string(offset)).end())
                .pad_to(2 * kWindow + 70000)
                .bytes();
        ASSERT_TRUE(fixtures::write_file(path, bytes));
        MemorySource memory(bytes.data(), bytes.size());
        PropertyTable expected;
        ASSERT_TRUE(expected.scan(memory));
        ReadOnlyFile file;
        ASSERT_EQ(file.open(path.c_str()), ReadOnlyFile::Status::kOpen);
        MappedFileSource mapped(file.descriptor());
        ASSERT_TRUE(mapped.usable());
        EXPECT_EQ(mapped.length(), static_cast<int64_t>(bytes.size()));
        PropertyTable table;
        ASSERT_TRUE(table.scan(mapped));
        EXPECT_FALSE(mapped.cut());
        EXPECT_EQ(slot_text(table, kTitle), "at " + std::to_string(offset));
        EXPECT_EQ(slot_text(table, kTitle), slot_text(expected, kTitle));
        for (const size_t at : {offset - 5, kWindow - 1, bytes.size() - 3}) {
            uint8_t got[8] = {};
            ASSERT_TRUE(mapped.seek_to(static_cast<int64_t>(at)));
            const size_t count = mapped.read(got, sizeof got);
            ASSERT_EQ(count, std::min(sizeof got, bytes.size() - at));
            EXPECT_EQ(Bytes(got, got + count), fixtures::slice(bytes, at, count));
        }
    }
}

// A pipe, an empty file and a descriptor that is not open map nothing: the reader reads them.
TEST_F(MappedFileSourceTest, MapsOnlyARegularFileThatHoldsBytes) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(MappedFileSource(ends[0]).usable());
    ::close(ends[0]);
    ::close(ends[1]);
    const std::string empty = fixtures::write_bytes(dir_, Bytes(), "empty.kel");
    const int fd = ::open(empty.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(MappedFileSource(fd).usable());
    ::close(fd);
    EXPECT_FALSE(MappedFileSource(-1).usable());
}

// The file loses its second half after the map was made and read from: the scan runs on over
// zeros instead of faulting, finds what lay before the cut, and the source says it was cut. A
// scan through reads then gives what the shortened file holds, and the next source over the
// file is not cut.
TEST_F(MappedFileSourceTest, FileShortenedWhileMappedReadsAsZerosAndIsReportedCut) {
    constexpr size_t kSize = 4 << 20;
    constexpr size_t kCut = 1 << 20;
    const std::string path =
        fixtures::write_drawing(dir_, DrawingBuilder()
                                          .block_at(4096, Block().title("kept").end())
                                          .block_at(kCut + 8192, Block().author("lost").end())
                                          .pad_to(kSize));
    ReadOnlyFile file;
    ASSERT_EQ(file.open(path.c_str()), ReadOnlyFile::Status::kOpen);
    {
        MappedFileSource mapped(file.descriptor());
        ASSERT_TRUE(mapped.usable());
        uint8_t first[16];
        ASSERT_EQ(mapped.read(first, sizeof first), sizeof first);  // the window is mapped
        ASSERT_EQ(::truncate(path.c_str(), kCut), 0);
        PropertyTable table;
        EXPECT_TRUE(table.scan(mapped));
        EXPECT_TRUE(mapped.cut());
        EXPECT_EQ(slot_text(table, kTitle), "kept");
        EXPECT_EQ(slot_text(table, kAuthor), "<null>");
        uint8_t past_cut[4] = {1, 1, 1, 1};
        ASSERT_TRUE(mapped.seek_to(kCut + 8192));
        ASSERT_EQ(mapped.read(past_cut, sizeof past_cut), sizeof past_cut);
        EXPECT_EQ(Bytes(past_cut, past_cut + 4), Bytes(4, 0));

        ReadAheadSource ahead(file);
        PropertyTable again;
        ASSERT_TRUE(ahead.seek_to(0));
        EXPECT_TRUE(again.scan(ahead));
        EXPECT_EQ(slot_text(again, kTitle), "kept");
        EXPECT_EQ(slot_text(again, kAuthor), "<null>");
    }
    MappedFileSource next(file.descriptor());
    ASSERT_TRUE(next.usable());
    EXPECT_EQ(next.length(), static_cast<int64_t>(kCut));
    PropertyTable table;
    EXPECT_TRUE(table.scan(next));
    EXPECT_FALSE(next.cut());
}

}  // namespace
}  // namespace drawing
