// Readers of one drawing at the same moment, as two shell windows, a search indexer and the
// web view are: each gets what a reader alone gets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "drawing/drawing.h"
#include "drawing/preview.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/peer_process.h"
#include "test_support.h"

namespace drawing {
namespace {

using fixtures::Block;
using fixtures::DibBuilder;
using fixtures::DrawingBuilder;
using fixtures::TempDirectory;

constexpr int kRounds = 300;

class ConcurrentReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fixtures::write_drawing(
            dir_, DrawingBuilder().block(Block().title("together").end()).preview(kBitmap));
    }

    // One reader's round, as the property object and the preview control read.
    bool read_as_alone() const {
        PropertyTable table;
        table.scan_file(path_.c_str());
        const auto preview = read_preview_bitmap(path_.c_str());
        return fixtures::slot_text(table, kTitle) == "together" && preview &&
               preview->size == kBitmap.size();
    }

    const fixtures::Bytes kBitmap = DibBuilder(6, 4, 24).fill(0x204060).bytes();
    TempDirectory dir_;
    std::string path_;
};

TEST_F(ConcurrentReadersTest, TwoThreads) {
    ASSERT_TRUE(read_as_alone());
    std::atomic<int> different{0};
    const auto reader = [&] {
        for (int i = 0; i < kRounds; ++i) {
            different += read_as_alone() ? 0 : 1;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    first.join();
    second.join();
    EXPECT_EQ(different.load(), 0);
}

TEST_F(ConcurrentReadersTest, TwoProcesses) {
    ASSERT_TRUE(read_as_alone());
    fixtures::PeerProcess peer(
        {"read", path_, "together", std::to_string(kBitmap.size()), std::to_string(kRounds)});
    ASSERT_TRUE(peer.started());
    // Reads for as long as the peer does, so that the two really overlap.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int rounds = 0;
    int different = 0;
    while ((rounds < kRounds || peer.running()) && std::chrono::steady_clock::now() < deadline) {
        different += read_as_alone() ? 0 : 1;
        ++rounds;
    }
    EXPECT_EQ(peer.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(different, 0) << "of " << rounds;
}

}  // namespace
}  // namespace drawing
