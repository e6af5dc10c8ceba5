// drawing_peer: a second program for the reader's tests, so that another process can open a
// drawing while a test holds it or reads it.
//   drawing_peer read PATH TITLE SIZE ROUNDS   reads the drawing ROUNDS times as the system
//       does; exit 0 when every round gives the title TITLE and a preview of SIZE bytes
//   drawing_peer write PATH   opens the drawing for writing as an editing program saves it,
//       letting others read but not write, and writes its first byte back; exit 0 when it could
//   drawing_peer rename PATH NEW_PATH   renames the drawing; exit 0 when it could
//   drawing_peer delete PATH   deletes the drawing; exit 0 when it could
//   drawing_peer rewrite PATH   replaces the drawing's contents with a few other bytes, as a
//       program that saves over the file does; exit 0 when it could
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "drawing/drawing.h"
#include "drawing/preview.h"

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kUsage = 2;

int read_rounds(const char* path, const char* title, unsigned long size, long rounds) {
    for (long i = 0; i < rounds; ++i) {
        drawing::PropertyTable table;
        table.scan_file(path);
        const char* read_title = table.texts[drawing::kTitle].get();
        const auto preview = drawing::read_preview_bitmap(path);
        if (!read_title || std::strcmp(read_title, title) != 0 || !preview ||
            preview->size != size) {
            return kDifferent;
        }
    }
    return kSame;
}

int write_first_byte(const char* path) {
#ifdef _WIN32
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kDifferent;
    }
    char byte = 0;
    DWORD done = 0;
    const bool written = ReadFile(file, &byte, 1, &done, nullptr) && done == 1 &&
                         SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
                         WriteFile(file, &byte, 1, &done, nullptr) && done == 1;
    CloseHandle(file);
#else
    // The editing program takes the advisory lock that writers take.
    const int file = ::open(path, O_RDWR | O_CLOEXEC);
    if (file < 0) {
        return kDifferent;
    }
    char byte = 0;
    const bool written = ::flock(file, LOCK_EX | LOCK_NB) == 0 && ::pread(file, &byte, 1, 0) == 1 &&
                         ::pwrite(file, &byte, 1, 0) == 1;
    ::close(file);
#endif
    return written ? kSame : kDifferent;
}

// Writes over the file from its first byte, truncating it.
int rewrite(const char* path) {
    static const char kOther[] = "rewritten by another program";
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        return kDifferent;
    }
    const bool written = std::fwrite(kOther, 1, sizeof kOther - 1, file) == sizeof kOther - 1;
    return std::fclose(file) == 0 && written ? kSame : kDifferent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "read") == 0) {
        return read_rounds(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10),
                           std::strtol(argv[5], nullptr, 10));
    }
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) {
        return write_first_byte(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "rename") == 0) {
        return std::rename(argv[2], argv[3]) == 0 ? kSame : kDifferent;
    }
    if (argc == 3 && std::strcmp(argv[1], "delete") == 0) {
        return std::remove(argv[2]) == 0 ? kSame : kDifferent;
    }
    if (argc == 3 && std::strcmp(argv[1], "rewrite") == 0) {
        return rewrite(argv[2]);
    }
    return kUsage;
}
