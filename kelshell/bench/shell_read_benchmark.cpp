// The property handler and the thumbnail provider of kelshell.dll over a large drawing in the
// file cache, each through a counting stream over the shell's SHCreateStreamOnFileEx, against a
// plain loop of Read calls over the same bytes, in one run. Prints the Read calls the property
// handler makes and the bytes the thumbnail provider reads, beside the times.
//
//   shell_read_benchmark [--drawing-mib=N] [--repetitions=R]
// N defaults to 64 and R to 7. The drawing (a 300 KiB preview near its start, its property block
// 64 KiB before its end) is written to the temporary directory and removed afterwards. Each
// measurement runs R times in turn with the others, and the fastest time of each counts.
#include <windows.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawing/drawing.h"
#include "drawing/read_ahead_source.h"
#include "drawing/stream_source.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/test_streams.h"
#include "identifiers.h"
#include "platform/handles.h"
#include "platform/testing/bench_options.h"
#include "platform/testing/stopwatch.h"
#include "property_keys.h"

namespace {

using drawing::fixtures::StreamPtr;
using platform::ComPtr;
using platform::testing::Stopwatch;

constexpr size_t kMiB = 1024 * 1024;
constexpr ULONG kPlainReadSize = 32 * 1024;
constexpr size_t kBlockFromEnd = 64 * 1024;
constexpr char kTitle[] = "Benchmark drawing";
constexpr wchar_t kWideTitle[] = L"Benchmark drawing";
constexpr PROPERTYKEY kTitleKey = {kelshell::kSummaryInformation, PIDSI_TITLE};

StreamPtr open_stream(const std::wstring& path) {
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                      FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream))) {
        return nullptr;
    }
    return StreamPtr(stream);
}

StreamPtr counting_stream(const std::wstring& path) {
    return drawing::fixtures::faulty_stream(open_stream(path), drawing::fixtures::StreamFaults());
}

// The bytes a loop of `piece`-byte Reads gets from `offset` on, at most `limit` of them.
unsigned long long plain_read(IStream* stream, uint64_t offset, uint64_t limit, ULONG piece) {
    static char buffer[kMiB];
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (FAILED(stream->Seek(to, STREAM_SEEK_SET, nullptr))) {
        return 0;
    }
    unsigned long long total = 0;
    while (total < limit) {
        const ULONG wanted = limit - total < piece ? static_cast<ULONG>(limit - total) : piece;
        ULONG got = 0;
        if (FAILED(stream->Read(buffer, wanted, &got)) || got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

// A drawing of `size` bytes as write_large_drawing makes it, with a preview of about 300 KiB
// (320 x 320 pixels of 24 bits) written over its first bytes.
bool write_drawing(const std::wstring& path, size_t size, uint32_t& preview_start,
                   uint32_t& preview_size) {
    if (!drawing::fixtures::write_large_drawing(path, size, kBlockFromEnd, kTitle)) {
        return false;
    }
    const drawing::fixtures::Bytes preview =
        drawing::fixtures::DibBuilder(320, 320, 24).fill(0x336699).bytes();
    const drawing::fixtures::Bytes head =
        drawing::fixtures::DrawingBuilder().pad_to(2048).preview(preview).bytes();
    // The directory lies 20 bytes after the image offset: its count, then the entry.
    const auto u32_at = [&head](size_t at) {
        return uint32_t{head[at]} | uint32_t{head[at + 1]} << 8 | uint32_t{head[at + 2]} << 16 |
               uint32_t{head[at + 3]} << 24;
    };
    const size_t entry = u32_at(13) + 20 + 1;
    preview_start = u32_at(entry + 1);
    preview_size = u32_at(entry + 5);
    std::fstream out(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    return static_cast<bool>(out);
}

using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

template <class I>
HRESULT initialized(GetClassObject get_class_object, REFCLSID clsid, IStream* stream,
                    ComPtr<I>& out) {
    ComPtr<IClassFactory> factory;
    ComPtr<IInitializeWithStream> init;
    HRESULT hr = get_class_object(clsid, IID_IClassFactory, factory.put_void());
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IInitializeWithStream, init.put_void());
    }
    if (SUCCEEDED(hr)) {
        hr = init->Initialize(stream, STGM_READ);
    }
    return SUCCEEDED(hr) ? init.query(out) : hr;
}

// The reader's property scan in this process, over the stream directly (the window's requests,
// as the property handler read before) or through the read-ahead layer, as it reads now.
bool scan_finds_the_title(IStream* stream, bool read_ahead) {
    drawing::StreamSource source(stream);
    drawing::ReadAheadSource ahead(source);
    drawing::ByteSource& scanned = read_ahead ? static_cast<drawing::ByteSource&>(ahead) : source;
    drawing::PropertyTable table;
    return scanned.seek_to(0) && table.scan(scanned) && table.texts[drawing::kTitle] &&
           std::strcmp(table.texts[drawing::kTitle].get(), kTitle) == 0;
}

bool title_is_expected(IPropertyStore* store) {
    PROPVARIANT value;
    PropVariantInit(&value);
    const bool same = SUCCEEDED(store->GetValue(kTitleKey, &value)) && value.vt == VT_LPWSTR &&
                      std::wcscmp(value.pwszVal, kWideTitle) == 0;
    PropVariantClear(&value);
    return same;
}

int run(size_t mib, int repetitions) {
    drawing::fixtures::TempDirectory scratch;
    const std::wstring path = (scratch.path() / "bench.kel").wstring();
    const size_t size = mib * kMiB;
    uint32_t preview_start = 0;
    uint32_t preview_size = 0;
    if (!write_drawing(path, size, preview_start, preview_size)) {
        std::fprintf(stderr, "shell_read_benchmark: cannot write the drawing\n");
        return 1;
    }
    platform::ModuleHandle module(LoadLibraryW(L"kelshell.dll"));
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "DllGetClassObject")));
    if (!get_class_object) {
        std::fprintf(stderr, "shell_read_benchmark: cannot load kelshell.dll\n");
        return 1;
    }

    double best[7] = {0, 0, 0, 0, 0, 0, 0};
    int direct_reads = 0;
    int ahead_reads = 0;
    int store_reads = 0;
    unsigned long long thumbnail_bytes = 0;
    int thumbnail_reads = 0;
    for (int i = 0; i < repetitions; ++i) {
        double took[7];
        const StreamPtr plain = open_stream(path);
        const StreamPtr large = open_stream(path);
        const StreamPtr counted = counting_stream(path);
        const StreamPtr thumbnail_stream = counting_stream(path);
        const StreamPtr preview_stream = open_stream(path);
        const StreamPtr direct_stream = counting_stream(path);
        const StreamPtr ahead_stream = counting_stream(path);
        if (!plain || !large || !counted || !thumbnail_stream || !preview_stream ||
            !direct_stream || !ahead_stream) {
            std::fprintf(stderr, "shell_read_benchmark: cannot open the drawing\n");
            return 1;
        }
        {
            const Stopwatch watch;
            const unsigned long long got = plain_read(plain.get(), 0, size, kPlainReadSize);
            took[0] = watch.seconds();
            if (got != size) {
                std::fprintf(stderr, "shell_read_benchmark: the plain loop read %llu bytes\n", got);
                return 1;
            }
        }
        {
            const Stopwatch watch;
            plain_read(large.get(), 0, size, kMiB);
            took[1] = watch.seconds();
        }
        {
            ComPtr<IPropertyStore> store;
            const Stopwatch watch;
            const HRESULT hr =
                initialized(get_class_object, CLSID_KelPropertyHandler, counted.get(), store);
            took[2] = watch.seconds();
            if (FAILED(hr) || !title_is_expected(store.get())) {
                std::fprintf(stderr, "shell_read_benchmark: the property store has no title\n");
                return 1;
            }
            store_reads = drawing::fixtures::read_calls(counted.get());
        }
        {
            ComPtr<IThumbnailProvider> provider;
            HBITMAP bitmap = nullptr;
            WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
            const Stopwatch watch;
            HRESULT hr = initialized(get_class_object, CLSID_KelThumbnailProvider,
                                     thumbnail_stream.get(), provider);
            if (SUCCEEDED(hr)) {
                hr = provider->GetThumbnail(256, &bitmap, &alpha);
            }
            took[3] = watch.seconds();
            if (FAILED(hr)) {
                std::fprintf(stderr, "shell_read_benchmark: no thumbnail (0x%08lx)\n",
                             static_cast<unsigned long>(hr));
                return 1;
            }
            DeleteObject(bitmap);
            thumbnail_bytes = drawing::fixtures::bytes_read(thumbnail_stream.get());
            thumbnail_reads = drawing::fixtures::read_calls(thumbnail_stream.get());
        }
        {
            // The preview's bytes alone, in one Read, where the drawing stores them.
            const Stopwatch watch;
            plain_read(preview_stream.get(), preview_start, preview_size, preview_size);
            took[4] = watch.seconds();
        }
        for (const bool read_ahead : {false, true}) {
            IStream* const stream = read_ahead ? ahead_stream.get() : direct_stream.get();
            const Stopwatch watch;
            const bool found = scan_finds_the_title(stream, read_ahead);
            took[read_ahead ? 6 : 5] = watch.seconds();
            if (!found) {
                std::fprintf(stderr, "shell_read_benchmark: the scan found no title\n");
                return 1;
            }
            (read_ahead ? ahead_reads : direct_reads) = drawing::fixtures::read_calls(stream);
        }
        std::printf(
            "repetition %d: Read loop %7.2f ms, 1 MiB Read loop %7.2f ms, property store "
            "%7.2f ms, thumbnail %6.2f ms, preview Read %6.2f ms\n",
            i + 1, took[0] * 1e3, took[1] * 1e3, took[2] * 1e3, took[3] * 1e3, took[4] * 1e3);
        for (int k = 0; k < 7; ++k) {
            if (i == 0 || took[k] < best[k]) {
                best[k] = took[k];
            }
        }
    }
    std::printf(
        "drawing: %zu MiB, preview %u bytes, property block %zu KiB before the end, in "
        "the file cache\n",
        mib, preview_size, kBlockFromEnd / 1024);
    std::printf("property store: %d Read calls\n", store_reads);
    std::printf("fastest plain 32 KiB Read loop: %8.2f ms\n", best[0] * 1e3);
    std::printf("fastest plain 1 MiB Read loop:  %8.2f ms\n", best[1] * 1e3);
    std::printf("fastest property store:         %8.2f ms\n", best[2] * 1e3);
    std::printf("property store / plain 32 KiB Read loop: %.2f\n", best[2] / best[0]);
    std::printf("property store / plain 1 MiB Read loop: %.2f\n", best[2] / best[1]);
    std::printf("scan over the stream itself:    %8.2f ms, %d Read calls\n", best[5] * 1e3,
                direct_reads);
    std::printf("scan through the read-ahead:    %8.2f ms, %d Read calls\n", best[6] * 1e3,
                ahead_reads);
    std::printf("scan over the stream itself / plain 32 KiB Read loop: %.2f\n", best[5] / best[0]);
    std::printf("scan through the read-ahead / plain 32 KiB Read loop: %.2f\n", best[6] / best[0]);
    std::printf("thumbnail at 256: %llu bytes in %d Read calls (preview %u bytes + %llu)\n",
                thumbnail_bytes, thumbnail_reads, preview_size, thumbnail_bytes - preview_size);
    std::printf("fastest thumbnail at 256:       %8.2f ms\n", best[3] * 1e3);
    std::printf("fastest plain Read of the preview: %5.2f ms\n", best[4] * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::testing::BenchOptions options = {64, 7};
    if (!platform::testing::parse_bench_options(argc, argv, "shell_read_benchmark", options)) {
        return 2;
    }
    const size_t mib = options.drawing_mib;
    const int repetitions = options.repetitions;
    if (mib < 1 || mib > 1024 || repetitions < 1 || repetitions > 100) {
        std::fprintf(stderr,
                     "shell_read_benchmark: --drawing-mib must be 1 to 1024, "
                     "--repetitions 1 to 100\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return 1;
    }
    const int status = run(mib, repetitions);
    CoUninitialize();
    return status;
}
