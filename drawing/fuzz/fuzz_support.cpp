#include "drawing/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace drawing::fuzz {
namespace {

class ScratchFile {
  public:
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/tessary-fuzz-XXXXXX";
        const int fd = mkstemp(path_.data());
        check(fd >= 0, "cannot create the scratch file");
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }

    const char* write(const uint8_t* data, size_t size) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        check(fd >= 0, "cannot open the scratch file");
        size_t done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fd, data + done, size - done);
            check(wrote > 0, "cannot write the scratch file");
            done += static_cast<size_t>(wrote);
        }
        ::close(fd);
        return path_.c_str();
    }

  private:
    std::string path_;
};

}  // namespace

void check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

const char* write_scratch_file(const uint8_t* data, size_t size) {
    static ScratchFile file;
    return file.write(data, size);
}

}  // namespace drawing::fuzz
