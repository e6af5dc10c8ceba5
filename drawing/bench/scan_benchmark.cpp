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
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "drawing/drawing.h"
#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DrawingBuilder;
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

// Filler like compressed drawing data: bytes that the marker search cannot skip cheaply more
// often than real data would let it.
class Filler {
  public:
    void fill(uint8_t* out, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            if (i % 8 == 0) {
                state_ ^= state_ << 13;
                state_ ^= state_ >> 7;
                state_ ^= state_ << 17;
            }
            out[i] = static_cast<uint8_t>(state_ >> (8 * (i % 8)));
        }
    }

  private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

bool write_chunk(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// The header as the builder writes it (version without a locator: the scan starts at 2048),
// then filler, the property block near the end, and filler again.
bool write_bench_drawing(const std::string& path, size_t size) {
    const Bytes header = DrawingBuilder().version("QZ1000").pad_to(2048).bytes();
    const Bytes block = Block().title(kTitle).author("bench").created(2451545.5).end().bytes();
    const size_t block_at = size - kBlockFromEnd;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_chunk(fd, header.data(), header.size());
    Filler filler;
    std::vector<uint8_t> chunk(kMiB);
    for (size_t at = header.size(); ok && at < size;) {
        size_t count = std::min(chunk.size(), size - at);
        if (at < block_at)
            count = std::min(count, block_at - at);
        if (at == block_at) {
            ok = write_chunk(fd, block.data(), block.size());
            at += block.size();
            continue;
        }
        filler.fill(chunk.data(), count);
        ok = write_chunk(fd, chunk.data(), count);
        at += count;
    }
    return ::close(fd) == 0 && ok;
}

size_t read_whole_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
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
                if (!hit)
                    break;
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
BENCHMARK(BM_MemmemSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Keeps the fastest repetition of each benchmark, the one least disturbed by the rest of the
// machine, and prints the console table as usual.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, inserted] = best_.emplace(name, seconds);
            if (!inserted && seconds < it->second)
                it->second = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The fastest repetition of `name`, in seconds.
    bool best(const char* name, double& seconds) const {
        const auto it = best_.find(name);
        if (it == best_.end() || it->second <= 0)
            return false;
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
    int bench_argc = static_cast<int>(args.size());
    benchmark::Initialize(&bench_argc, args.data());

    TempDirectory dir;
    BenchDrawing& drawing = bench_drawing();
    drawing.path = keep ? std::string(keep) : dir.file("bench.kel");
    drawing.size = mib * kMiB;
    if (!write_bench_drawing(drawing.path, drawing.size) ||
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
    if (reporter.best("BM_MemmemSearch", search) && read > 0) {
        std::printf("memmem over the same windows / plain read loop: %.2f\n", search / read);
    }
    if (scan > 0 && read > 0) {
        std::printf("best seconds: scan_file %.6f plain_read %.6f\n", scan, read);
    }
    benchmark::Shutdown();
    return 0;
}
