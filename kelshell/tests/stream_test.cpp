// The handlers read a drawing only through the stream the shell hands them, which locks
// nothing: while a handler holds its stream another program opens the drawing for writing and
// writes, and a drawing that another opener holds for writing still reaches the handlers.
#include <windows.h>
#include <propsys.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/peer_process.h"
#include "identifiers.h"
#include "property_keys.h"
#include "shell_module.h"

namespace {

using platform::ComPtr;

struct Handler {
    const char* name;
    const CLSID* clsid;
};

void PrintTo(const Handler& handler, std::ostream* out) {
    *out << handler.name;
}

const Handler kHandlers[] = {
    {"ThumbnailProvider", &CLSID_KelThumbnailProvider},
    {"PropertyHandler", &CLSID_KelPropertyHandler},
    {"PreviewHandler", &CLSID_KelPreviewHandler},
};

class HandlerStreamTest : public ::testing::TestWithParam<Handler> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
        drawing_ = scratch_.file(L"shared.kel");
        drawing::fixtures::DrawingBuilder builder;
        builder.block(drawing::fixtures::Block().title("Shared").end())
            .preview(drawing::fixtures::DibBuilder(4, 4, 24).fill(0x204080).bytes());
        ASSERT_TRUE(builder.write(drawing_));
    }
    void TearDown() override { CoUninitialize(); }

    // drawing_peer opens the drawing for writing as an editing program saves it (sharing
    // reading only) and writes its first byte back: 0 when it could.
    int another_program_writes() const {
        drawing::fixtures::PeerProcess peer({"write", std::filesystem::path(drawing_).string()});
        if (!peer.started()) {
            return -1;
        }
        return peer.wait(std::chrono::seconds(60));
    }

    HRESULT create_handler(ComPtr<IInitializeWithStream>& handler) const {
        return module_.create_initialized(*GetParam().clsid, drawing_, handler);
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
    std::wstring drawing_;
};

TEST_P(HandlerStreamTest, AnotherProgramWritesTheDrawingWhileTheHandlerHoldsItsStream) {
    // The writer does notice a reader that shares no writing.
    HANDLE locking = CreateFileW(drawing_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locking, INVALID_HANDLE_VALUE);
    EXPECT_NE(another_program_writes(), 0);
    CloseHandle(locking);

    ComPtr<IInitializeWithStream> handler;
    ASSERT_EQ(S_OK, create_handler(handler));
    EXPECT_EQ(another_program_writes(), 0);
    // A second handler on the same drawing beside the first changes nothing.
    ComPtr<IInitializeWithStream> second;
    ASSERT_EQ(S_OK, create_handler(second));
    EXPECT_EQ(another_program_writes(), 0);
}

TEST_P(HandlerStreamTest, DrawingHeldOpenForWritingReachesTheHandler) {
    HANDLE writer = CreateFileW(drawing_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ComPtr<IInitializeWithStream> handler;
    EXPECT_EQ(S_OK, create_handler(handler));
    // The writer goes on writing while the handler holds its stream.
    DWORD done = 0;
    EXPECT_NE(SetFilePointer(writer, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(WriteFile(writer, "x", 1, &done, nullptr));
    EXPECT_EQ(done, 1u);
    CloseHandle(writer);
}

// The property handler keeps no stream once initialised, so nothing of the drawing stays open
// behind a store that the shell keeps: another program renames it, deletes it and writes a new
// file in its place while the store lives, and the store goes on giving what it read.
TEST(PropertyStoreStreamTest, AnotherProgramRenamesDeletesAndRewritesTheDrawingWhileTheStoreLives) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        ShellModule module;
        ASSERT_TRUE(module.ready());
        ScratchDirectory scratch{L"kelshell"};
        const std::wstring drawing = scratch.file(L"held.kel");
        const std::wstring moved = scratch.file(L"moved.kel");
        drawing::fixtures::DrawingBuilder builder;
        builder.block(drawing::fixtures::Block().title("Held").end());
        ASSERT_TRUE(builder.write(drawing));
        const std::string path = std::filesystem::path(drawing).string();
        const std::string moved_path = std::filesystem::path(moved).string();
        const auto peer = [](std::vector<std::string> arguments) {
            drawing::fixtures::PeerProcess process(arguments);
            return process.started() ? process.wait(std::chrono::seconds(60)) : -1;
        };

        // The other program does notice a stream the shell opened and still holds.
        {
            ComPtr<IStream> stream;
            ASSERT_EQ(S_OK, open_shell_stream(drawing.c_str(), stream));
            EXPECT_NE(peer({"delete", path}), 0);
            EXPECT_NE(peer({"rename", path, moved_path}), 0);
        }

        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, module.create_initialized(CLSID_KelPropertyHandler, drawing, store));
        EXPECT_EQ(peer({"rename", path, moved_path}), 0);
        EXPECT_EQ(peer({"rename", moved_path, path}), 0);
        EXPECT_EQ(peer({"delete", path}), 0);
        EXPECT_EQ(peer({"rewrite", path}), 0);
        EXPECT_EQ(peer({"rewrite", path}), 0);

        PROPVARIANT title;
        ASSERT_EQ(S_OK, store->GetValue(kelshell::kKeyTitle, &title));
        ASSERT_EQ(title.vt, VT_LPWSTR);
        EXPECT_STREQ(title.pwszVal, L"Held");
        PropVariantClear(&title);
    }
    CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerStreamTest, ::testing::ValuesIn(kHandlers),
                         [](const ::testing::TestParamInfo<Handler>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
