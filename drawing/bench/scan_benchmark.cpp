// scan_file over a large drawing in the page cache, against a plain loop of 32 KiB reads over
// the same file, in one run. The ratio of the two says what the search and the window moves
// cost on top of reading the bytes at all.
//
//   scan_benchmark [--drawing-mib=N] [--keep-drawing=PATH] [benchmark flags]
// N defaults to 256. With --keep-drawing the drawing is written to PATH and left there, so that
// other searchers can be timed on the same bytes (scripts/bench-search).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "drawing/drawing.h"
#include "drawing/file_io.h"
#include "drawing/read_ahead_source.h"
#include "drawing/scanner.h"
#include "drawing/section_locator.h"
#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::TempDirectory;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kPlainReadSize = 32 * 1024;
// The block sits this far before the end, so the whole file is searched before it is found.
constexpr size_t kBlockFromEnd = 64 * 1024;
constexpr const char* kTitle = "Benchmark drawing";

struct BenchDrawing {
    std::string path;
    size_t size = 0;
};

BenchDrawing& bench_drawing() {
    static BenchDrawing drawing;
    return drawing;
}

size_t read_whole_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    static uint8_t buffer[kPlainReadSize];
    size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        total += static_cast<size_t>(got);
        benchmark::DoNotOptimize(buffer[0]);
    }
    ::close(fd);
    return total;
}

void BM_ScanFile(benchmark::State& state) {
    const BenchDrawing& drawing = bench_drawing();
    drawing::PropertyTable table;
    for (auto _ : state) {
        table.scan_file(drawing.path.c_str());
        if (!table.texts[drawing::kTitle] ||
            std::strcmp(table.texts[drawing::kTitle].get(), kTitle) != 0) {
            state.SkipWithError("the property block was not found");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(drawing.size));
}

// The scan as a program runs it over a drawing too large to read whole: through ReadAheadSource
// over the file, refilled a MiB at a time and searched where the refills landed.
void BM_ReadAheadScan(benchmark::State& state) {
    const BenchDrawing& drawing = bench_drawing();
    drawing::PropertyTable table;
    for (auto _ : state) {
        drawing::ReadOnlyFile file;
        file.open(drawing.path.c_str());
        drawing::ReadAheadSource ahead(file);
        table.scan(ahead);
        if (!table.texts[drawing::kTitle] ||
            std::strcmp(table.texts[drawing::kTitle].get(), kTitle) != 0) {
            state.SkipWithError("the property block was not found");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(drawing.size));
}

void BM_PlainRead(benchmark::State& state) {
    const BenchDrawing& drawing = bench_drawing();
    for (auto _ : state) {
        if (read_whole_file(drawing.path.c_str()) != drawing.size) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(drawing.size));
}

// The scan's reads alone, with nothing searched: the first full window from the scan start,
// then after each carry-over a refill of the rest of the window. What reading through the window
// costs before any search, set against the plain loop's aligned reads of a whole window.
void BM_WindowReads(benchmark::State& state) {
    const BenchDrawing& drawing = bench_drawing();
    alignas(64) static uint8_t window[drawing::kScanWindowSize];
    for (auto _ : state) {
        const int fd = ::open(drawing.path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = drawing::kFallbackScanStart;
        ::lseek(fd, drawing::kFallbackScanStart, SEEK_SET);
        for (ssize_t got = ::read(fd, window, sizeof window); got > 0;
             got = ::read(fd, window + drawing::kCarryOverSize, drawing::kCarryOverRefill)) {
            total += static_cast<size_t>(got);
            std::memmove(window, window + drawing::kCarryOverRefill, drawing::kCarryOverSize);
        }
        ::close(fd);
        if (total != drawing.size) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(drawing.size));
}

// The same reads with glibc's memmem over each window; the windows overlap by the marker's
// length less one byte, so that no marker is missed at a window's end.
void BM_MemmemSearch(benchmark::State& state) {
    const BenchDrawing& drawing = bench_drawing();
    static uint8_t window[kPlainReadSize];
    constexpr size_t kKeep = sizeof "KELPROPS COOKIE" - 2;
    for (auto _ : state) {
        const int fd = ::open(drawing.path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t kept = 0;
        size_t found = 0;
        for (ssize_t got; (got = ::read(fd, window + kept, sizeof window - kept)) > 0;) {
            const size_t valid = kept + static_cast<size_t>(got);
            for (size_t at = 0; at + 15 <= valid;) {
                const void* hit = memmem(window + at, valid - at, "KELPROPS COOKIE", 15);
                if (!hit) {
                    break;
                }
                ++found;
                at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - window) + 15;
            }
            kept = std::min(kKeep, valid);
            std::memmove(window, window + valid - kept, kept);
        }
        ::close(fd);
        if (found != 1) {
            state.SkipWithError("memmem did not find the one marker");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(drawing.size));
}

BENCHMARK(BM_ScanFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ReadAheadScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_MemmemSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_WindowReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the fastest repetition of each benchmark, the one least disturbed by the rest of the
// machine, and prints the console table as usual.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, inserted] = best_.emplace(name, seconds);
            if (!inserted && seconds < it->second) {
                it->second = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The fastest repetition of `name`, in seconds.
    bool best(const char* name, double& seconds) const {
        const auto it = best_.find(name);
        if (it == best_.end() || it->second <= 0) {
            return false;
        }
        seconds = it->second;
        return true;
    }

  private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 256;
    const char* keep = nullptr;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--drawing-mib=", 14) == 0) {
            mib = std::strtoul(argv[i] + 14, nullptr, 10);
        } else if (std::strncmp(argv[i], "--keep-drawing=", 15) == 0) {
            keep = argv[i] + 15;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (mib < 1 || mib > 64 * 1024) {
        std::fprintf(stderr, "scan_benchmark: --drawing-mib must be 1 to 65536\n");
        return 2;
    }
    // The benchmarks' repetitions take turns, so that a slower spell of the machine falls on
    // all of them alike; a flag given on the command line still wins.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int bench_argc = static_cast<int>(args.size());
    benchmark::Initialize(&bench_argc, args.data());

    TempDirectory dir;
    BenchDrawing& drawing = bench_drawing();
    drawing.path = keep ? std::string(keep) : dir.file("bench.kel");
    drawing.size = mib * kMiB;
    if (!drawing::fixtures::write_large_drawing(drawing.path, drawing.size, kBlockFromEnd,
                                                kTitle) ||
        read_whole_file(drawing.path.c_str()) != drawing.size) {
        std::fprintf(stderr, "scan_benchmark: cannot write %s\n", drawing.path.c_str());
        return 1;
    }
    std::printf("drawing: %zu MiB, property block %zu KiB before the end, in the page cache\n", mib,
                kBlockFromEnd / 1024);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double scan = 0;
    double read = 0;
    double search = 0;
    if (reporter.best("BM_ScanFile", scan) && reporter.best("BM_PlainRead", read)) {
        std::printf("scan_file / plain 32 KiB read loop: %.2f (fastest repetition of each)\n",
                    scan / read);
    }
    double ahead = 0;
    if (reporter.best("BM_ReadAheadScan", ahead) && read > 0) {
        std::printf(
            "the scan through the read-ahead layer / plain read loop: %.2f; / scan_file: %.2f\n",
            ahead / read, scan > 0 ? ahead / scan : 0.0);
    }
    double window_reads = 0;
    if (reporter.best("BM_WindowReads", window_reads) && read > 0) {
        std::printf(
            "the scan's window reads alone / plain read loop: %.2f; scan_file / them: %.2f\n",
            window_reads / read, scan > 0 ? scan / window_reads : 0.0);
    }
    if (reporter.best("BM_MemmemSearch", search) && read > 0) {
        std::printf("memmem over the same windows / plain read loop: %.2f\n", search / read);
    }
    if (scan > 0 && read > 0) {
        std::printf("best seconds: scan_file %.6f plain_read %.6f\n", scan, read);
    }
    benchmark::Shutdown();
    return 0;
}
