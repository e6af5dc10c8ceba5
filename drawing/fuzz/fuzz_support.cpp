#include "drawing/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>

#include "drawing/decoder.h"
#endif

namespace drawing::fuzz {
namespace {

// A file of a name no other process holds, so that fuzzing processes can run side by side.
class ScratchFile {
  public:
    ScratchFile() {
#ifdef _WIN32
        // The reader takes paths in the ANSI code page; GetTempFileName creates the file.
        char dir[MAX_PATH + 1];
        char path[MAX_PATH];
        const DWORD length = GetTempPathA(sizeof dir, dir);
        check(length > 0 && length < sizeof dir, "no temporary folder");
        check(GetTempFileNameA(dir, "tfz", 0, path) != 0, "cannot create the scratch file");
        path_ = path;
#else
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/tessary-fuzz-XXXXXX";
        const int fd = mkstemp(path_.data());
        check(fd >= 0, "cannot create the scratch file");
        ::close(fd);
#endif
    }
    ~ScratchFile() { std::remove(path_.c_str()); }

    const char* write(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        check(file != nullptr, "cannot open the scratch file");
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        check(std::fclose(file) == 0 && written, "cannot write the scratch file");
        return path_.c_str();
    }

  private:
    std::string path_;
};

#ifndef _WIN32

// glibc loads a converter's module on iconv_open and unloads it on the last iconv_close, so a
// reader that converts one text at a time maps and unmaps shared objects for every record. One
// descriptor per code page held open for the process keeps them loaded; results are unchanged.
class CodePageModules {
  public:
    CodePageModules() {
        for (int index = 0; index < 256; ++index) {
            const uint32_t code_page = drawing::code_page_of_index(static_cast<uint8_t>(index));
            char name[16];
            std::snprintf(name, sizeof name, code_page == 1361 ? "JOHAB" : "CP%u", code_page);
            descriptors_[2 * index] = iconv_open("UTF-16LE", name);
            descriptors_[2 * index + 1] = iconv_open(name, "UTF-16LE");
        }
    }
    ~CodePageModules() {
        for (const iconv_t descriptor : descriptors_) {
            if (descriptor != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(descriptor);
            }
        }
    }

  private:
    iconv_t descriptors_[512];
};
const CodePageModules code_page_modules;
#endif

}  // namespace

void check(bool condition, const char* what) {
    if (condition) {
        return;
    }
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

const char* write_scratch_file(const uint8_t* data, size_t size) {
    static ScratchFile file;
    return file.write(data, size);
}

#ifdef _WIN32
std::vector<InputStream> input_streams(const char* path, const uint8_t* data, size_t size) {
    using namespace drawing::fixtures;
    StreamFaults forward_only;
    forward_only.seek_fails = true;
    forward_only.longest_read = 7;
    std::vector<InputStream> streams;
    streams.push_back({"file stream", file_stream(path)});
    streams.push_back({"memory stream", memory_stream(data, size)});
    streams.push_back(
        {"forward-only stream", faulty_stream(memory_stream(data, size), forward_only)});
    for (const InputStream& input : streams) {
        check(input.stream != nullptr, "cannot make a stream over the input");
    }
    return streams;
}
#endif

}  // namespace drawing::fuzz
