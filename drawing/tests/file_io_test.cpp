#include "drawing/file_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "drawing/drawing.h"
#include "drawing/preview.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/peer_process.h"
#include "drawing/testing/watchdog.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace drawing {
namespace {

using fixtures::Bytes;
using fixtures::TempDirectory;

const Bytes kContent = fixtures::bytes_of("0123456789");

class DrawingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("file.bin");
        ASSERT_TRUE(fixtures::write_file(path_, kContent));
    }
    uintmax_t size_on_disk() const { return std::filesystem::file_size(path_); }

    TempDirectory dir_;
    std::string path_;
};

TEST_F(DrawingFileTest, ClosedWrapper) {
    DrawingFile file;
    EXPECT_FALSE(file.is_open());
    uint8_t buffer[4];
    EXPECT_EQ(file.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(file.length(), -1);
    file.close();
    file.close();
    EXPECT_FALSE(file.is_open());
}

TEST_F(DrawingFileTest, ReadModeOpensAnExistingFileAtItsStart) {
    DrawingFile file;
    ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeRead));
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(file.seek(0, DrawingFile::kFromCurrent), 0u);
    EXPECT_EQ(file.length(), 10);
    uint8_t buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(file.read(buffer, 16), 6);
    EXPECT_EQ(file.read(buffer, 16), 0);
    file.close();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.read(buffer, 1), -1);
}

TEST_F(DrawingFileTest, ReadModeFailsForAMissingFileOrNoPath) {
    DrawingFile file;
    EXPECT_FALSE(file.open(dir_.file("missing.bin").c_str(), DrawingFile::kModeRead));
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("missing.bin")));
    EXPECT_FALSE(file.open(nullptr, DrawingFile::kModeRead));
}

TEST_F(DrawingFileTest, AppendModeKeepsTheFileAndStartsAtItsEnd) {
    DrawingFile file;
    ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeAppend));
    EXPECT_EQ(file.seek(0, DrawingFile::kFromCurrent), 10u);
    file.close();
    EXPECT_EQ(size_on_disk(), 10u);

    const std::string created = dir_.file("created.bin");
    ASSERT_TRUE(file.open(created.c_str(), DrawingFile::kModeAppend));
    file.close();
    EXPECT_TRUE(std::filesystem::exists(created));
    EXPECT_EQ(std::filesystem::file_size(created), 0u);
}

TEST_F(DrawingFileTest, EveryOtherModeEmptiesOrCreates) {
    for (int mode : {DrawingFile::kModeWrite, 0, 4, -1, 100}) {
        ASSERT_TRUE(fixtures::write_file(path_, kContent));
        DrawingFile file;
        ASSERT_TRUE(file.open(path_.c_str(), mode)) << "mode " << mode;
        EXPECT_EQ(file.seek(0, DrawingFile::kFromCurrent), 0u);
        file.close();
        EXPECT_EQ(size_on_disk(), 0u) << "mode " << mode;

        const std::string created = dir_.file("new" + std::to_string(mode));
        ASSERT_TRUE(file.open(created.c_str(), mode));
        file.close();
        EXPECT_TRUE(std::filesystem::exists(created));
    }
}

TEST_F(DrawingFileTest, ReadingAWriteModeFileGivesZero) {
    DrawingFile file;
    ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeAppend));
    uint8_t buffer[4];
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
}

TEST_F(DrawingFileTest, SeekOrigins) {
    DrawingFile file;
    ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeRead));
    EXPECT_EQ(file.seek(4, DrawingFile::kFromStart), 4u);
    EXPECT_EQ(file.seek(3, DrawingFile::kFromCurrent), 7u);
    EXPECT_EQ(file.seek(-2, DrawingFile::kFromCurrent), 5u);
    EXPECT_EQ(file.seek(-3, DrawingFile::kFromEnd), 7u);
    EXPECT_EQ(file.seek(0, DrawingFile::kFromEnd), 10u);
    // An unknown origin counts as the start, and so does a negative one.
    EXPECT_EQ(file.seek(2, 7), 2u);
    EXPECT_EQ(file.seek(3, -1), 3u);
    EXPECT_EQ(file.seek(100, DrawingFile::kFromStart), 100u);  // past the end is a position too
    uint8_t byte;
    EXPECT_EQ(file.read(&byte, 1), 0);
    EXPECT_EQ(file.seek(-1, DrawingFile::kFromStart), DrawingFile::kSeekFailed);
    EXPECT_EQ(file.seek(-20, DrawingFile::kFromEnd), DrawingFile::kSeekFailed);
    EXPECT_EQ(file.seek(1, DrawingFile::kFromStart), 1u);
    EXPECT_EQ(file.read(&byte, 1), 1);
    EXPECT_EQ(byte, '1');
}

TEST_F(DrawingFileTest, OpeningAgainClosesTheFirstFile) {
    const std::string other = dir_.file("other.bin");
    ASSERT_TRUE(fixtures::write_file(other, fixtures::bytes_of("abc")));
    DrawingFile file;
    ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeRead));
    ASSERT_TRUE(file.open(other.c_str(), DrawingFile::kModeRead));
    EXPECT_EQ(file.length(), 3);
    // The first file is free again.
    DrawingFile second;
    EXPECT_TRUE(second.open(path_.c_str(), DrawingFile::kModeRead));
}

TEST_F(DrawingFileTest, ReadersShareWritersDoNot) {
    DrawingFile first;
    ASSERT_TRUE(first.open(path_.c_str(), DrawingFile::kModeRead));
    DrawingFile second;
    EXPECT_TRUE(second.open(path_.c_str(), DrawingFile::kModeRead));
    DrawingFile writer;
#ifdef _WIN32
    // A writer shares with nobody: it cannot get in while readers hold the file, and keeps
    // readers out while it holds it.
    EXPECT_FALSE(writer.open(path_.c_str(), DrawingFile::kModeAppend));
    first.close();
    second.close();
    ASSERT_TRUE(writer.open(path_.c_str(), DrawingFile::kModeAppend));
    EXPECT_FALSE(first.open(path_.c_str(), DrawingFile::kModeRead));
#else
    // Writers lock each other out; readers neither take nor heed the lock.
    ASSERT_TRUE(writer.open(path_.c_str(), DrawingFile::kModeAppend));
    DrawingFile second_writer;
    EXPECT_FALSE(second_writer.open(path_.c_str(), DrawingFile::kModeAppend));
    first.close();
    EXPECT_TRUE(first.open(path_.c_str(), DrawingFile::kModeRead));
#endif
}

TEST_F(DrawingFileTest, AnotherProgramWritesTheFileWhileItIsRead) {
    DrawingFile reader;
    ASSERT_TRUE(reader.open(path_.c_str(), DrawingFile::kModeRead));
    fixtures::PeerProcess writer({"write", path_});
    ASSERT_TRUE(writer.started());
    EXPECT_EQ(writer.wait(std::chrono::seconds(60)), 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 10);
    EXPECT_EQ(Bytes(buffer, buffer + 10), kContent);
}

TEST_F(DrawingFileTest, DestructionClosesTheFile) {
    {
        DrawingFile file;
        ASSERT_TRUE(file.open(path_.c_str(), DrawingFile::kModeRead));
    }
    DrawingFile again;
    EXPECT_TRUE(again.open(path_.c_str(), DrawingFile::kModeRead));
}

struct DeviceNameCase {
    const char* name;
    const char* path;
    bool device;
};

const DeviceNameCase kDeviceNames[] = {
    {"Volume", "\\\\.\\C:", true},
    {"VolumeVerbatim", "\\\\?\\c:", true},
    {"VolumeAndAName", "\\\\.\\C:x", true},
    {"Disk", "\\\\.\\PhysicalDrive0", true},
    {"GlobalRoot", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\plan.kel", true},
    {"Pipe", "\\\\.\\pipe\\plans", true},
    {"Port", "\\\\.\\COM1", true},
    {"NullDevice", "\\\\.\\NUL", true},
    {"ForwardSlashes", "//./PhysicalDrive0", true},
    {"MixedSlashes", "\\/?/C:", true},
    {"NtObjectPath", "\\??\\PhysicalDrive0", true},
    {"PrefixAlone", "\\\\.", true},
    {"VerbatimPrefixAlone", "\\\\?\\", true},
    {"UncWithoutServer", "\\\\?\\UNC\\", true},
    {"VolumeGuidItself", "\\\\?\\Volume{8a1e2c3d-0000-0000-0000-100000000000}", true},
    // The system resolves dot components in a "\\.\" path, past the drive if asked to.
    {"ClimbsOutOfTheDrive", "\\\\.\\C:\\..\\PhysicalDrive0", true},
    {"DotComponent", "\\\\?\\C:\\plans\\.\\plan.kel", true},
    {"DriveFile", "\\\\?\\C:\\plans\\plan.kel", false},
    {"DriveFileDevicePrefix", "\\\\.\\c:\\plan.kel", false},
    {"DriveFileForwardSlashes", "//?/C:/plans/plan.kel", false},
    {"ShareFile", "\\\\?\\UNC\\server\\share\\plan.kel", false},
    {"ShareFileLowerCase", "\\\\?\\unc\\server\\share\\plan.kel", false},
    {"VolumeGuidFile", "\\\\?\\Volume{8a1e2c3d-0000-0000-0000-100000000000}\\plan.kel", false},
    {"DotsInNames", "\\\\?\\C:\\...\\plan..kel", false},
    {"Share", "\\\\server\\share\\plan.kel", false},
    {"ServerNamedLikeThePrefix", "\\\\.server\\share\\plan.kel", false},
    {"DriveRelative", "C:plan.kel", false},
    {"Absolute", "C:\\plans\\plan.kel", false},
    {"Relative", "plan.kel", false},
    {"Empty", "", false},
    {"PortByItsDosName", "COM1", false},  // a disk file or nothing, told apart once opened
};

class NamesDeviceTest : public ::testing::TestWithParam<DeviceNameCase> {};

TEST_P(NamesDeviceTest, RefusesWhatNamesNoFile) {
    EXPECT_EQ(names_device(GetParam().path), GetParam().device) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, NamesDeviceTest, ::testing::ValuesIn(kDeviceNames),
                         fixtures::CaseName());

TEST(NamesDevice, NoPath) {
    EXPECT_FALSE(names_device(nullptr));
}

#ifdef _WIN32
TEST(PlainFilesOnlyTest, VerbatimAndDevicePathsToAFileStillOpen) {
    TempDirectory dir;
    const std::string path =
        fixtures::write_drawing(dir, fixtures::DrawingBuilder()
                                         .block(fixtures::Block().title("plain").end())
                                         .preview(fixtures::DibBuilder(2, 2, 24).bytes()));
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
        const std::string named = prefix + std::string(full);
        PropertyTable table;
        EXPECT_TRUE(table.scan_file(named.c_str())) << named;
        EXPECT_STREQ(table.texts[kTitle].get(), "plain");
        EXPECT_TRUE(read_preview_bitmap(named.c_str()).has_value()) << named;
    }
}
#else
// Everything that is not a plain file is refused as a file that cannot be opened, at once:
// reading a port, a pipe or a device may wait forever, or never end.
void expect_refused_at_once(const std::string& path) {
    fixtures::Watchdog watchdog(path);
    DescriptorFile descriptor;
    EXPECT_FALSE(descriptor.open(path.c_str())) << path;
    DrawingFile file;
    EXPECT_FALSE(file.open(path.c_str(), DrawingFile::kModeRead)) << path;
    EXPECT_FALSE(file.is_open());
    PropertyTable table;
    EXPECT_FALSE(table.scan_file(path.c_str())) << path;
    EXPECT_FALSE(read_preview_bitmap(path.c_str()).has_value()) << path;
}

TEST(PlainFilesOnlyTest, FifosDevicesAndDirectories) {
    TempDirectory dir;
    const std::string fifo = dir.file("drawing.kel");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero would fill window after window for ever.
    for (const std::string& path :
         {fifo, std::string("/dev/null"), std::string("/dev/zero"), dir.path().string()}) {
        expect_refused_at_once(path);
    }
}
#endif

TEST(DescriptorFileTest, ReadsAndPositions) {
    TempDirectory dir;
    const std::string path = dir.file("file.bin");
    ASSERT_TRUE(fixtures::write_file(path, kContent));
    DescriptorFile file;
    EXPECT_FALSE(file.open(nullptr));
    EXPECT_FALSE(file.open(dir.file("missing.bin").c_str()));
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_TRUE(file.is_open());
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_TRUE(file.seek_to(8));
    EXPECT_EQ(file.read(buffer, 16), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.read(buffer, 16), 0u);
    EXPECT_FALSE(file.seek_to(-1));
    file.close();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.read(buffer, 16), 0u);
}

}  // namespace
}  // namespace drawing
