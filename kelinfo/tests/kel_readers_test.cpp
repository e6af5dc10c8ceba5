// KelProps and KelPreview beside other openers of the drawing, and on paths that are no plain
// file: each answers at once, with the drawing's contents or with the empty result.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

#include "drawing/read_ahead_source.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/watchdog.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/canvas.h"
#include "platform/testing/handles.h"
#include "platform/testing/import_hook.h"
#include "preview_fixtures.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;
using drawing::fixtures::Watchdog;
using platform::ComPtr;
using platform::testing::Bstr;
using platform::testing::Canvas;
using platform::testing::widened_bstr;

class KelReadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(module_.ready());
        ASSERT_EQ(module_.create_kel_props(props_.put()), S_OK);
        ASSERT_EQ(module_.create(CLSID_KelPreview, IID_IKelPreview, preview_.put_void()), S_OK);
        ASSERT_EQ(preview_.query(view_), S_OK);
        drawing_ = directory_.file("held.kel");
        ASSERT_TRUE(DrawingBuilder()
                        .block(Block().title("shown").end())
                        .preview(solid(4, 4, kRed))
                        .write(drawing_));
    }
    void TearDown() override {
        view_.reset();
        preview_.reset();
        props_.reset();
        CoUninitialize();
    }

    // Whether Load of `path` gives the drawing's title.
    bool title_shown(const std::string& path) {
        Bstr name = widened_bstr(path);
        EXPECT_EQ(props_->Load(name.get()), S_OK);
        BSTR title = nullptr;
        EXPECT_EQ(props_->get_Title(&title), S_OK);
        Bstr owned(title);
        return owned && std::wstring(owned.get()) == L"shown";
    }

    // Whether the control paints anything once KelName is `path`.
    bool preview_shown(const std::string& path) {
        Bstr name = widened_bstr(path);
        EXPECT_EQ(preview_->put_KelName(name.get()), S_OK);
        Canvas canvas(40, 40, kBackground);
        EXPECT_TRUE(canvas.ready());
        const RECTL bounds = {0, 0, 40, 40};
        EXPECT_EQ(view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(), &bounds,
                              nullptr, nullptr, 0),
                  S_OK);
        const RECT painted = canvas.painted();
        return painted.right > painted.left;
    }

    LoadedModule module_;
    TempDirectory directory_;
    std::string drawing_;
    ComPtr<IKelProps> props_;
    ComPtr<IKelPreview> preview_;
    ComPtr<IViewObject> view_;
};

struct Holder {
    const char* name;
    DWORD share;
    bool shown;
};

// A program editing the drawing holds it open; what it lets others do decides.
const Holder kHolders[] = {
    {"SharesReading", FILE_SHARE_READ, true},
    {"SharesReadingAndWriting", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    {"SharesNothing", 0, false},
};

void PrintTo(const Holder& holder, std::ostream* os) {
    *os << holder.name;
}

class KelReadersHolderTest : public KelReadersTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(KelReadersHolderTest, ShownWhenTheHolderLetsOthersRead) {
    const Holder& holder = GetParam();
    platform::testing::FileHandle held(CreateFileA(drawing_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                   holder.share, nullptr, OPEN_EXISTING, 0,
                                                   nullptr));
    ASSERT_TRUE(held.valid());
    {
        const Watchdog watchdog(holder.name);
        EXPECT_EQ(title_shown(drawing_), holder.shown);
        EXPECT_EQ(preview_shown(drawing_), holder.shown);
    }
    held.reset();
    EXPECT_TRUE(title_shown(drawing_));
    EXPECT_TRUE(preview_shown(drawing_));
}

INSTANTIATE_TEST_SUITE_P(Holders, KelReadersHolderTest, ::testing::ValuesIn(kHolders),
                         [](const ::testing::TestParamInfo<Holder>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The ReadFile calls kelinfo.dll makes while a watch lives and the bytes they asked for:
// its import of the system's ReadFile is replaced by a counter.
class ModuleReadWatch {
  public:
    explicit ModuleReadWatch(HMODULE module)
        : hook_(module, "kernel32.dll", "ReadFile", reinterpret_cast<void*>(&counting_read)) {
        original_ = reinterpret_cast<ReadFileFunction>(hook_.original());
        calls_ = 0;
        requested_ = 0;
        largest_ = 0;
    }
    ModuleReadWatch(const ModuleReadWatch&) = delete;
    ModuleReadWatch& operator=(const ModuleReadWatch&) = delete;

    bool watching() const { return hook_.installed(); }
    unsigned long calls() const { return calls_.load(); }
    unsigned long long requested() const { return requested_.load(); }
    DWORD largest_request() const { return largest_.load(); }

  private:
    using ReadFileFunction = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);

    static BOOL WINAPI counting_read(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got,
                                     LPOVERLAPPED overlapped) {
        ++calls_;
        requested_ += count;
        DWORD seen = largest_.load();
        while (count > seen && !largest_.compare_exchange_weak(seen, count)) {
        }
        return original_(file, buffer, count, got, overlapped);
    }

    static inline ReadFileFunction original_ = nullptr;
    static inline std::atomic<unsigned long> calls_{0};
    static inline std::atomic<unsigned long long> requested_{0};
    static inline std::atomic<DWORD> largest_{0};
    platform::testing::ImportHook hook_;
};

// Every ReadFile is a call into the system, so Load reads a large drawing in requests of a MiB,
// not a window at a time, with the same result.
TEST_F(KelReadersTest, LoadReadsALargeDrawingAboutOnceAMiB) {
    constexpr size_t kMiB = 1024 * 1024;
    const std::string large = directory_.file("large.kel");
    ASSERT_TRUE(drawing::fixtures::write_large_drawing(large, 9 * kMiB, 64 * 1024, "shown"));
    unsigned long calls = 0;
    unsigned long long requested = 0;
    {
        const ModuleReadWatch watch(module_.handle());
        ASSERT_TRUE(watch.watching());
        EXPECT_TRUE(title_shown(large));
        calls = watch.calls();
        requested = watch.requested();
    }
    // 9 MiB from the scan's start on: a request a MiB, the first blocks while they grow, the
    // header and the end.
    EXPECT_LE(calls, 9u + 6u);
    EXPECT_GE(requested, 9 * kMiB - 4096);
    // A small drawing is read into the block the reader holds inside itself: no larger request.
    {
        const ModuleReadWatch watch(module_.handle());
        EXPECT_TRUE(title_shown(drawing_));
        EXPECT_GT(watch.calls(), 0u);
        EXPECT_LE(watch.largest_request(), drawing::ReadAheadSource::kFirstBlock);
    }
}

// Ports, consoles, pipes, the null device, volumes and disks are never read: a read from them
// may wait for ever, and the objects are safe for any script to call.
TEST_F(KelReadersTest, NoPlainFileGivesTheEmptyResultAtOnce) {
    const std::string pipe =
        "\\\\.\\pipe\\tessary-kelinfo-" + std::to_string(GetCurrentProcessId());
    // A server that never writes.
    platform::testing::FileHandle server(
        CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server.valid());
    for (const std::string& path :
         {std::string("COM1"), std::string("NUL"), std::string("CON"), pipe,
          std::string("\\\\.\\C:"), std::string("\\\\.\\PhysicalDrive0"),
          std::string("\\\\?\\GLOBALROOT\\Device\\Null")}) {
        ASSERT_TRUE(title_shown(drawing_));
        ASSERT_TRUE(preview_shown(drawing_));
        const Watchdog watchdog(path);
        EXPECT_FALSE(title_shown(path)) << path;
        EXPECT_FALSE(preview_shown(path)) << path;
    }
}

}  // namespace
