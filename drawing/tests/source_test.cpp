// What the sources themselves promise the scan and the preview read.
#include "drawing/source.h"

#include <gtest/gtest.h>

#include <string>

#include "drawing/file_io.h"
#include "drawing/testing/drawing_builder.h"
#include "sources.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace drawing {
namespace {

using fixtures::Bytes;
using fixtures::SourceKind;
using fixtures::TempDirectory;

TEST(MemorySourceTest, ReadsSeeksAndEndsLikeAFile) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    MemorySource source(bytes, sizeof bytes);
    uint8_t got[8] = {};
    EXPECT_EQ(source.length(), 5);
    EXPECT_EQ(source.read(got, 2), 2u);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(source.read(got, 8), 3u);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(source.read(got, 8), 0u);
    EXPECT_TRUE(source.seek_to(4));
    EXPECT_EQ(source.read(got, 8), 1u);
    EXPECT_EQ(got[0], 5);
    // Past the end is a place to stand, from which nothing is read; before the start is none.
    EXPECT_TRUE(source.seek_to(1000));
    EXPECT_EQ(source.read(got, 8), 0u);
    EXPECT_FALSE(source.seek_to(-1));
}

// The bytes are handed out where they lie, as read() would give them: all `ahead` of them or
// none, and with read_in_place_to_end the rest up to the end.
TEST(MemorySourceTest, GivesItsBytesInPlaceAsReadWould) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    MemorySource source(bytes, sizeof bytes);
    ASSERT_TRUE(source.seek_to(2));
    EXPECT_EQ(source.read_in_place(3, 1), nullptr) << "behind the first byte";
    EXPECT_EQ(source.read_in_place(0, 5), nullptr) << "past the end";
    EXPECT_EQ(source.read_in_place(2, 3), bytes);
    size_t ahead = 8;
    EXPECT_EQ(source.read_in_place_to_end(1, ahead), bytes + 4);
    EXPECT_EQ(ahead, 1u);
    uint8_t got[4] = {};
    EXPECT_EQ(source.read(got, sizeof got), 0u) << "the in-place reads moved on to the end";
    ahead = 8;
    EXPECT_EQ(source.read_in_place_to_end(0, ahead), bytes + sizeof bytes);
    EXPECT_EQ(ahead, 0u);
}

struct OpenCase {
    const char* name;
    ReadOnlyFile::Status status;
};

TEST(ReadOnlyFileTest, SaysWhyAPathDoesNotOpen) {
    TempDirectory dir;
    const std::string drawing = fixtures::write_bytes(dir, Bytes(10, 'x'));
    ReadOnlyFile file;
    EXPECT_EQ(file.open(drawing.c_str()), ReadOnlyFile::Status::kOpen);
    EXPECT_EQ(file.length(), 10);
    EXPECT_EQ(file.open(dir.file("missing.kel").c_str()), ReadOnlyFile::Status::kNotFound);
    EXPECT_EQ(file.open((dir.file("missing") + "/x.kel").c_str()), ReadOnlyFile::Status::kNotFound);
    EXPECT_EQ(file.open(dir.path().string().c_str()), ReadOnlyFile::Status::kDirectory);
#ifdef _WIN32
    EXPECT_EQ(file.open("\\\\.\\COM1"), ReadOnlyFile::Status::kNotAPlainFile);
#else
    EXPECT_EQ(file.open("/dev/null"), ReadOnlyFile::Status::kNotAPlainFile);
    const std::string fifo = dir.file("fifo.kel");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file.open(fifo.c_str()), ReadOnlyFile::Status::kNotAPlainFile);
    if (::geteuid() != 0) {  // root opens everything
        ASSERT_EQ(::chmod(drawing.c_str(), 0), 0);
        EXPECT_EQ(file.open(drawing.c_str()), ReadOnlyFile::Status::kAccessDenied);
    }
#endif
}

#ifdef _WIN32
TEST(ReadOnlyFileTest, OpensANameOutsideTheAnsiCodePage) {
    TempDirectory dir;
    // "План.kel": Cyrillic, which the Western code page of a default prefix lacks.
    const std::string name = "\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd.kel";
    const std::wstring wide = dir.path().wstring() + L"\\\x041f\x043b\x0430\x043d.kel";
    FILE* out = _wfopen(wide.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("drawing", out);
    std::fclose(out);
    ReadOnlyFile file;
    const std::string utf8 = dir.path().u8string() + "\\" + name;
    ASSERT_EQ(file.open(utf8.c_str()), ReadOnlyFile::Status::kOpen);
    EXPECT_EQ(file.length(), 7);
}
#endif

}  // namespace
}  // namespace drawing
