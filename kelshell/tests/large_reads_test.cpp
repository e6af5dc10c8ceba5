// How the handlers read the stream the shell hands them, counted at the stream: the property
// handler in requests of about a MiB (each one a round trip when the folder is on a share), the
// thumbnail provider only the preview's bytes; and what they allocate, counted in kelshell.dll
// itself, for a stream that claims far more bytes than it has.
#include <windows.h>
#include <propsys.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/test_streams.h"
#include "identifiers.h"
#include "platform/testing/import_hook.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::PreviewEntry;
using drawing::fixtures::StreamFaults;
using drawing::fixtures::StreamPtr;
using platform::ComPtr;

constexpr size_t kMiB = 1024 * 1024;

// The largest request kelshell.dll makes of the C runtime's malloc while a watch lives. Its
// operator new and everything else it allocates reach the heap through its import of msvcrt's
// malloc, which the watch replaces with a counter.
class ModuleAllocationWatch {
  public:
    explicit ModuleAllocationWatch(HMODULE module)
        : hook_(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&counting_malloc)) {
        original_ = reinterpret_cast<Malloc>(hook_.original());
        largest_ = 0;
    }
    ModuleAllocationWatch(const ModuleAllocationWatch&) = delete;
    ModuleAllocationWatch& operator=(const ModuleAllocationWatch&) = delete;

    bool watching() const { return hook_.installed(); }
    size_t largest_request() const { return largest_.load(); }

  private:
    using Malloc = void*(__cdecl*)(size_t);

    static void* __cdecl counting_malloc(size_t size) {
        size_t seen = largest_.load();
        while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
        }
        return original_(size);
    }

    static inline Malloc original_ = nullptr;
    static inline std::atomic<size_t> largest_{0};
    platform::testing::ImportHook hook_;
};

// A value as the tests compare it: its type and, for the types the store gives, its contents.
std::wstring describe(const PROPVARIANT& value) {
    std::wstring out = std::to_wstring(value.vt) + L":";
    switch (value.vt) {
        case VT_LPWSTR:
            return out + value.pwszVal;
        case VT_VECTOR | VT_LPWSTR:
            for (ULONG i = 0; i < value.calpwstr.cElems; ++i) {
                out += std::wstring(value.calpwstr.pElems[i]) + L"|";
            }
            return out;
        case VT_FILETIME:
            return out + std::to_wstring(value.filetime.dwHighDateTime) + L"." +
                   std::to_wstring(value.filetime.dwLowDateTime);
        case VT_UI8:
            return out + std::to_wstring(value.uhVal.QuadPart);
        case VT_UI4:
            return out + std::to_wstring(value.ulVal);
        default:
            return out;
    }
}

class LargeReadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
    }
    void TearDown() override { CoUninitialize(); }

    std::string write(const wchar_t* name, const DrawingBuilder& drawing) {
        const std::wstring path = scratch_.file(name);
        EXPECT_TRUE(drawing.write(path));
        return std::filesystem::path(path).string();
    }

    // The handler of `clsid`, initialised with `stream` as the shell does.
    template <class I>
    HRESULT initialized(REFCLSID clsid, IStream* stream, ComPtr<I>& out) {
        ComPtr<IInitializeWithStream> init;
        HRESULT hr = module_.create(clsid, IID_IInitializeWithStream, init.put_void());
        if (FAILED(hr)) {
            return hr;
        }
        hr = init->Initialize(stream, STGM_READ);
        if (FAILED(hr)) {
            return hr;
        }
        return init.query(out);
    }

    // Every value of the store the property handler gives for `stream`, in the store's order.
    std::vector<std::wstring> store_values(IStream* stream) {
        std::vector<std::wstring> values;
        ComPtr<IPropertyStore> store;
        EXPECT_EQ(S_OK, initialized(CLSID_KelPropertyHandler, stream, store));
        DWORD count = 0;
        if (!store || FAILED(store->GetCount(&count))) {
            return values;
        }
        for (DWORD i = 0; i < count; ++i) {
            PROPERTYKEY key;
            PROPVARIANT value;
            PropVariantInit(&value);
            EXPECT_EQ(S_OK, store->GetAt(i, &key));
            EXPECT_EQ(S_OK, store->GetValue(key, &value));
            values.push_back(describe(value));
            PropVariantClear(&value);
        }
        return values;
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
};

TEST_F(LargeReadsTest, PropertyHandlerReadsTheStreamAboutOnceAMiB) {
    const std::wstring wide_path = scratch_.file(L"large.kel");
    ASSERT_TRUE(drawing::fixtures::write_large_drawing(wide_path, 9 * kMiB, 64 * 1024, "Far"));
    const std::string path = std::filesystem::path(wide_path).string();

    const StreamPtr counted =
        drawing::fixtures::faulty_stream(drawing::fixtures::file_stream(path), StreamFaults());
    ASSERT_TRUE(counted);
    const std::vector<std::wstring> values = store_values(counted.get());
    // 9 MiB from byte 2048 on: a request a MiB, the first blocks while they grow, and the end.
    EXPECT_LE(drawing::fixtures::read_calls(counted.get()), 9 + 6);
    EXPECT_NE(std::find(values.begin(), values.end(), L"31:Far"), values.end());

    // A stream that cannot seek gives the same store.
    StreamFaults forward_only;
    forward_only.seek_fails = true;
    const StreamPtr forward =
        drawing::fixtures::faulty_stream(drawing::fixtures::file_stream(path), forward_only);
    EXPECT_EQ(store_values(forward.get()), values);
}

TEST_F(LargeReadsTest, ThumbnailReadsThePreviewAndLittleMore) {
    // A 300 KiB preview in a drawing of 4 MiB.
    const Bytes preview = DibBuilder(320, 320, 24).fill(0x336699).bytes();
    const std::string path =
        write(L"preview.kel",
              DrawingBuilder().block(Block().title("t").end()).preview(preview).pad_to(4 * kMiB));
    const StreamPtr counted =
        drawing::fixtures::faulty_stream(drawing::fixtures::file_stream(path), StreamFaults());
    ASSERT_TRUE(counted);
    ComPtr<IThumbnailProvider> provider;
    ASSERT_EQ(S_OK, initialized(CLSID_KelThumbnailProvider, counted.get(), provider));
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    ASSERT_EQ(S_OK, provider->GetThumbnail(256, &bitmap, &alpha));
    DeleteObject(bitmap);
    EXPECT_LE(drawing::fixtures::bytes_read(counted.get()), preview.size() + 64 * 1024);
}

// A stream that claims 2^63 - 1 bytes over a drawing of a few KiB whose preview entry declares
// 600 MiB: no handler asks for a block of twice the drawing or more (the preview pane shows the
// properties without a picture), and the thumbnail provider fails.
TEST_F(LargeReadsTest, ClaimedLengthNeverSizesAnAllocation) {
    const HMODULE kelshell = GetModuleHandleW(L"kelshell.dll");
    ASSERT_TRUE(kelshell);
    for (const size_t size : {size_t{3000}, size_t{5000}, size_t{8000}}) {
        SCOPED_TRACE(size);
        const Bytes bytes = DrawingBuilder()
                                .block(Block().title("claimed").end())
                                .image_offset(100)
                                .preview_directory_at(100, {PreviewEntry{2, 1000, 600u << 20}})
                                .pad_to(size)
                                .bytes();
        StreamFaults claims;
        claims.stated_size = INT64_MAX;
        const auto stream = [&] {
            return drawing::fixtures::faulty_stream(
                drawing::fixtures::memory_stream(bytes.data(), bytes.size()), claims);
        };

        const StreamPtr for_thumbnail = stream();
        const StreamPtr for_properties = stream();
        const StreamPtr for_preview = stream();
        HWND host = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 320, 240, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_TRUE(host);
        ModuleAllocationWatch watch(kelshell);
        ASSERT_TRUE(watch.watching());
        ComPtr<IThumbnailProvider> provider;
        ASSERT_EQ(S_OK, initialized(CLSID_KelThumbnailProvider, for_thumbnail.get(), provider));
        HBITMAP bitmap = nullptr;
        WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
        EXPECT_TRUE(FAILED(provider->GetThumbnail(256, &bitmap, &alpha)));
        EXPECT_EQ(bitmap, nullptr);
        ComPtr<IPropertyStore> store;
        EXPECT_EQ(S_OK, initialized(CLSID_KelPropertyHandler, for_properties.get(), store));
        ComPtr<IPreviewHandler> preview;
        ASSERT_EQ(S_OK, initialized(CLSID_KelPreviewHandler, for_preview.get(), preview));
        const RECT pane = {0, 0, 320, 240};
        EXPECT_EQ(S_OK, preview->SetWindow(host, &pane));
        EXPECT_EQ(S_OK, preview->DoPreview());
        EXPECT_EQ(S_OK, preview->Unload());
        // The handlers' own objects show that the watch sees the module's requests.
        EXPECT_GT(watch.largest_request(), 0u);
        EXPECT_LT(watch.largest_request(), 2 * size);
        DestroyWindow(host);
    }
}

}  // namespace
