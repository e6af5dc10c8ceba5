// KelProps.Load of a large drawing in the file cache, against plain loops of 32 KiB and of 1 MiB
// ReadFile calls over the same file, in one run. The ratios say what the module adds to reading
// the bytes at all: the property scan, the path conversion and the COM call; under Wine each
// ReadFile is also a round trip through the server, which the 1 MiB loop makes 32 times fewer.
//
//   load_benchmark [--drawing-mib=N] [--repetitions=R]
// N defaults to 512 and R to 7. The drawing is written to the temporary directory and removed
// afterwards. The two are timed in turn, R times each, and the fastest time of each counts:
// it is the one least disturbed by the rest of the machine.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drawing/testing/drawing_builder.h"
#include "kelinfo.h"
#include "platform/handles.h"
#include "platform/testing/bench_options.h"
#include "platform/testing/handles.h"
#include "platform/testing/stopwatch.h"

namespace {

using platform::ComPtr;
using platform::testing::Bstr;
using platform::testing::Stopwatch;

constexpr size_t kMiB = 1024 * 1024;
constexpr DWORD kPlainReadSize = 32 * 1024;
constexpr DWORD kLargeReadSize = 1024 * 1024;
constexpr size_t kBlockFromEnd = 64 * 1024;
constexpr char kTitle[] = "Benchmark drawing";
constexpr wchar_t kWideTitle[] = L"Benchmark drawing";

// The bytes read by a loop of `chunk`-byte reads (kLargeReadSize at most) from the start to the
// end of the file.
unsigned long long read_whole_file(const wchar_t* path, DWORD chunk = kPlainReadSize) {
    platform::testing::FileHandle file(
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || chunk > kLargeReadSize) {
        return 0;
    }
    static char buffer[kLargeReadSize];
    unsigned long long total = 0;
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, chunk, &got, nullptr) && got > 0) {
        total += got;
    }
    return total;
}

bool title_is_expected(IKelProps* props) {
    BSTR title = nullptr;
    const bool same =
        SUCCEEDED(props->get_Title(&title)) && title && std::wcscmp(title, kWideTitle) == 0;
    SysFreeString(title);
    return same;
}

int run(size_t mib, int repetitions) {
    drawing::fixtures::TempDirectory scratch;
    const std::wstring path = (scratch.path() / "bench.kel").wstring();
    const size_t size = mib * kMiB;
    if (!drawing::fixtures::write_large_drawing(path, size, kBlockFromEnd, kTitle) ||
        read_whole_file(path.c_str()) != size) {
        std::fprintf(stderr, "load_benchmark: cannot write the drawing\n");
        return 1;
    }

    platform::ModuleHandle module(LoadLibraryW(L"kelinfo.dll"));
    const auto get_class_object = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    ComPtr<IKelProps> props;
    if (!get_class_object ||
        FAILED(get_class_object(CLSID_KelProps, IID_IClassFactory, factory.put_void())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IKelProps, props.put_void()))) {
        std::fprintf(stderr, "load_benchmark: cannot create KelProps from kelinfo.dll\n");
        return 1;
    }
    const Bstr name(SysAllocString(path.c_str()));

    double best_load = 0;
    double best_read = 0;
    double best_large_read = 0;
    for (int i = 0; i < repetitions; ++i) {
        const Stopwatch read_watch;
        const unsigned long long read = read_whole_file(path.c_str());
        const double read_seconds = read_watch.seconds();
        const Stopwatch large_read_watch;
        const unsigned long long large_read = read_whole_file(path.c_str(), kLargeReadSize);
        const double large_read_seconds = large_read_watch.seconds();
        const Stopwatch load_watch;
        const HRESULT loaded = props->Load(name.get());
        const double load_seconds = load_watch.seconds();
        if (read != size || large_read != size || FAILED(loaded) ||
            !title_is_expected(props.get())) {
            std::fprintf(stderr, "load_benchmark: the drawing was not read whole\n");
            return 1;
        }
        std::printf(
            "repetition %d: 32 KiB ReadFile loop %8.2f ms, 1 MiB loop %8.2f ms, "
            "KelProps.Load %8.2f ms\n",
            i + 1, read_seconds * 1e3, large_read_seconds * 1e3, load_seconds * 1e3);
        if (i == 0 || read_seconds < best_read) {
            best_read = read_seconds;
        }
        if (i == 0 || large_read_seconds < best_large_read) {
            best_large_read = large_read_seconds;
        }
        if (i == 0 || load_seconds < best_load) {
            best_load = load_seconds;
        }
    }
    const double gib = static_cast<double>(size) / (1024.0 * kMiB);
    std::printf("drawing: %zu MiB, property block %zu KiB before the end, in the file cache\n", mib,
                kBlockFromEnd / 1024);
    std::printf("fastest 32 KiB ReadFile loop: %8.2f ms (%.2f GiB/s)\n", best_read * 1e3,
                gib / best_read);
    std::printf("fastest 1 MiB ReadFile loop:  %8.2f ms (%.2f GiB/s)\n", best_large_read * 1e3,
                gib / best_large_read);
    std::printf("fastest KelProps.Load: %8.2f ms (%.2f GiB/s)\n", best_load * 1e3, gib / best_load);
    std::printf("KelProps.Load / plain 32 KiB ReadFile loop: %.2f\n", best_load / best_read);
    std::printf("KelProps.Load / plain 1 MiB ReadFile loop: %.2f\n", best_load / best_large_read);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::testing::BenchOptions options = {512, 7};
    if (!platform::testing::parse_bench_options(argc, argv, "load_benchmark", options)) {
        return 2;
    }
    const size_t mib = options.drawing_mib;
    const int repetitions = options.repetitions;
    // The drawing's size must fit the 32-bit address arithmetic of the writer and the reader.
    if (mib < 1 || mib > 2047 || repetitions < 1 || repetitions > 100) {
        std::fprintf(stderr,
                     "load_benchmark: --drawing-mib must be 1 to 2047, "
                     "--repetitions 1 to 100\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr))) {
        return 1;
    }
    const int status = run(mib, repetitions);
    CoUninitialize();
    return status;
}
