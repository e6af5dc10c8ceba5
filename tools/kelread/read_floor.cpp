// The floor under kelread's reading of many drawings: every regular file under the folders
// given is opened, read to its end into a buffer of the thread's own and closed, by as many
// threads as asked for, and nothing else is done with the bytes. The time this takes is what the
// system charges for reading the files at all; scripts/bench-kelread sets kelread against it.
//
//   read-floor [-j THREADS] FOLDER...
// Prints the files and bytes read; exits 1 when a file could not be opened or read.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// As large as kelread's whole read, so that one read takes a drawing of the benchmark's size.
constexpr size_t kBufferSize = size_t{1} << 20;

struct Totals {
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> failed{false};
};

void read_files(const std::vector<std::string>& paths, std::atomic<size_t>& next, Totals& totals) {
    std::vector<uint8_t> buffer(kBufferSize);
    uint64_t bytes = 0;
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
        const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            totals.failed = true;
            continue;
        }
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                totals.failed = true;
            if (got <= 0)
                break;
            bytes += static_cast<uint64_t>(got);
        }
        ::close(fd);
    }
    totals.bytes += bytes;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(argv[i], error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error))
                paths.push_back(it->path().string());
        }
        if (error) {
            std::fprintf(stderr, "read-floor: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    if (threads < 1 || threads > 1024) {
        std::fprintf(stderr, "usage: read-floor [-j THREADS] FOLDER...\n");
        return 2;
    }
    std::atomic<size_t> next{0};
    Totals totals;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(read_files, std::cref(paths), std::ref(next), std::ref(totals));
    read_files(paths, next, totals);
    for (std::thread& worker : workers)
        worker.join();
    std::printf("%zu files, %llu bytes\n", paths.size(),
                static_cast<unsigned long long>(totals.bytes.load()));
    return totals.failed ? 1 : 0;
}
