// The floor under kelread's reading of many drawings: every regular file under the folders
// given is opened, read to its end into a buffer of the thread's own and closed, by as many
// threads as asked for, and nothing else is done with the bytes. The threads share out the
// folders' entries as kelread's do and walk a subfolder they take, opening its files by name in
// it, so that the walk costs what kelread's costs. The time this takes is what the system charges
// for finding and reading the files at all; scripts/bench-kelread sets kelread against it.
//
//   read-floor [-j THREADS] FOLDER...
// Prints the files and bytes read; exits 1 when a file or folder could not be opened or read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// As large as kelread's whole read, so that one read takes a drawing of the benchmark's size.
constexpr size_t kBufferSize = size_t{1} << 20;

struct Entry {
    int folder;  // the descriptor of the folder that lists it
    std::string name;
    bool is_folder;
};

struct Totals {
    std::atomic<uint64_t> files{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> failed{false};
};

// The entries of the open folder `fd`, the folder kept open for them; false when it cannot be
// listed.
bool list(int fd, std::vector<Entry>& entries) {
    DIR* dir = ::fdopendir(::dup(fd));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            is_folder = S_ISDIR(st.st_mode);
            if (!is_folder && !S_ISREG(st.st_mode)) {
                continue;
            }
        } else if (!is_folder && entry->d_type != DT_REG) {
            continue;
        }
        entries.push_back({fd, entry->d_name, is_folder});
    }
    ::closedir(dir);
    return true;
}

class Reader {
  public:
    explicit Reader(Totals& totals) : totals_(totals), buffer_(kBufferSize) {}
    ~Reader() {
        totals_.files += files_;
        totals_.bytes += bytes_;
    }

    // A file is read; a folder is walked, its files read in turn.
    void take(const Entry& entry) {
        if (!entry.is_folder) {
            read_file(entry.folder, entry.name.c_str());
            return;
        }
        const int fd =
            ::openat(entry.folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<Entry> entries;
        if (fd < 0 || !list(fd, entries)) {
            totals_.failed = true;
        } else {
            for (const Entry& inner : entries) {
                take(inner);
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

  private:
    // Reads until a read comes short: for a regular file, its end.
    void read_file(int folder, const char* name) {
        const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            totals_.failed = true;
            return;
        }
        for (;;) {
            const ssize_t got = ::read(fd, buffer_.data(), buffer_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                totals_.failed = true;
            }
            if (got > 0) {
                bytes_ += static_cast<uint64_t>(got);
            }
            if (got < static_cast<ssize_t>(buffer_.size())) {
                break;
            }
        }
        ::close(fd);
        ++files_;
    }

    Totals& totals_;
    std::vector<uint8_t> buffer_;
    uint64_t files_ = 0;
    uint64_t bytes_ = 0;
};

void work(const std::vector<Entry>& entries, std::atomic<size_t>& next, Totals& totals) {
    Reader reader(totals);
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < entries.size();) {
        reader.take(entries[i]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    std::vector<int> folders;
    std::vector<Entry> entries;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        const int fd = ::open(argv[i], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !list(fd, entries)) {
            std::fprintf(stderr, "read-floor: %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        folders.push_back(fd);
    }
    if (threads < 1 || threads > 1024) {
        std::fprintf(stderr, "usage: read-floor [-j THREADS] FOLDER...\n");
        return 2;
    }
    std::atomic<size_t> next{0};
    Totals totals;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        workers.emplace_back(work, std::cref(entries), std::ref(next), std::ref(totals));
    }
    work(entries, next, totals);
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const int fd : folders) {
        ::close(fd);
    }
    std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(totals.files.load()),
                static_cast<unsigned long long>(totals.bytes.load()));
    return totals.failed ? 1 : 0;
}
