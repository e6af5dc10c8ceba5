#include "drawing/file_io.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>

namespace drawing {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` begins with `word`, ASCII case ignored.
bool starts_with_word(const char* text, const char* word) {
    for (; *word; ++text, ++word) {
        if (ascii_lower(*text) != ascii_lower(*word)) {
            return false;
        }
    }
    return true;
}

// The length of a device-namespace prefix: "\\.\" and "\\?\" (either slash; "\\." and "\\?"
// alone count too) or "\??\"; 0 when the path has none.
size_t device_prefix_length(const char* path) {
    if (!is_separator(path[0])) {
        return 0;
    }
    if (is_separator(path[1]) && (path[2] == '.' || path[2] == '?')) {
        if (path[3] == '\0') {
            return 3;
        }
        return is_separator(path[3]) ? 4 : 0;
    }
    return path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\' ? 4 : 0;
}

// "X:\...", "UNC\server..." or "Volume{...}\...": the part after the prefix names a place where
// files live rather than a device.
bool names_file_place(const char* rest) {
    if (is_ascii_letter(rest[0]) && rest[1] == ':' && is_separator(rest[2])) {
        return true;
    }
    if (starts_with_word(rest, "UNC") && is_separator(rest[3])) {
        return rest[4] != '\0' && !is_separator(rest[4]);
    }
    if (starts_with_word(rest, "Volume{")) {
        const char* p = rest + 7;
        while (*p && *p != '}' && !is_separator(*p)) {
            ++p;
        }
        return p[0] == '}' && is_separator(p[1]);
    }
    return false;
}

bool has_dot_component(const char* rest) {
    const char* component = rest;
    for (const char* p = rest;; ++p) {
        if (*p == '\0' || is_separator(*p)) {
            const size_t length = static_cast<size_t>(p - component);
            if ((length == 1 || length == 2) && component[0] == '.' &&
                component[length - 1] == '.') {
                return true;
            }
            if (*p == '\0') {
                return false;
            }
            component = p + 1;
        }
    }
}

#ifdef _WIN32
// A port, a console, a pipe or the null device is not a disk file; a read from it may wait
// forever for data that never comes.
bool is_disk_file(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}
#else
// Opens `path` only when it is a regular file. The name is checked first, so that no device
// sees an open at all; O_NONBLOCK keeps the open of a FIFO that appears in between from waiting
// for a writer, and fstat then refuses it. O_NONBLOCK is cleared again for the file's reads.
int open_regular_file(const char* path, int flags, mode_t mode) {
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        return -1;
    }
    const int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) {
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

}  // namespace

bool names_device(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const size_t prefix = device_prefix_length(path);
    if (prefix == 0) {
        return false;
    }
    const char* rest = path + prefix;
    return !names_file_place(rest) || has_dot_component(rest);
}

// ---- DescriptorFile ----

DescriptorFile::~DescriptorFile() {
    close();
}

bool DescriptorFile::open(const char* path) {
    close();
    if (path == nullptr) {
        return false;
    }
#ifdef _WIN32
    if (names_device(path)) {
        return false;
    }
    // Binary mode, no line-end translation; deny nothing to other openers.
    fd_ = _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYNO);
    if (fd_ >= 0 && !is_disk_file(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) {
        close();
    }
#else
    fd_ = open_regular_file(path, O_RDONLY, 0);
#endif
    return fd_ >= 0;
}

void DescriptorFile::close() {
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
        fd_ = -1;
    }
}

size_t DescriptorSource::read(void* buffer, size_t count) {
    if (fd_ < 0) {
        return 0;
    }
    // Tops the request up until it is met or the file ends, so that a short read never looks
    // like the end of the file. A failed read counts as the end.
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const size_t want = count - total < INT_MAX ? count - total : INT_MAX;
#ifdef _WIN32
        const int got = _read(fd_, out + total, static_cast<unsigned>(want));
#else
        const ssize_t got = ::read(fd_, out + total, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
#endif
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

bool DescriptorSource::seek_to(int64_t offset) {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
#ifdef _WIN32
    return _lseeki64(fd_, offset, SEEK_SET) == offset;
#else
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
#endif
}

int64_t DescriptorSource::length() {
    if (fd_ < 0) {
        return -1;
    }
#ifdef _WIN32
    LARGE_INTEGER size;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    return handle != INVALID_HANDLE_VALUE && GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
#else
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
#endif
}

#ifdef _WIN32

void* DescriptorFile::handle() const {
    return fd_ >= 0 ? reinterpret_cast<void*>(_get_osfhandle(fd_)) : INVALID_HANDLE_VALUE;
}

// ---- HandleSource ----

size_t HandleSource::read(void* buffer, size_t count) {
    if (handle_ == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // ReadFile takes a DWORD count; a GiB a call stays well inside it. A synchronous read of a
    // disk file gives fewer bytes only at the end, but a short read is topped up all the same.
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const DWORD want =
            count - total < 0x40000000u ? static_cast<DWORD>(count - total) : 0x40000000u;
        DWORD got = 0;
        if (!ReadFile(handle_, out + total, want, &got, nullptr) || got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

bool HandleSource::seek_to(int64_t offset) {
    if (handle_ == INVALID_HANDLE_VALUE || offset < 0) {
        return false;
    }
    // SetFilePointer with the high half given takes a 64-bit offset and is in every system the
    // modules load on. A low half of 0xFFFFFFFF is also INVALID_SET_FILE_POINTER: only the last
    // error, cleared before, tells a failure from a landing there.
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return false;
    }
    return ((static_cast<int64_t>(high) << 32) | low) == offset;
}

int64_t HandleSource::length() {
    LARGE_INTEGER size;
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) {
        return -1;
    }
    return size.QuadPart;
}

#endif

// ---- DrawingFile ----

DrawingFile::~DrawingFile() {
    close();
}

#ifdef _WIN32

bool DrawingFile::is_open() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

bool DrawingFile::open(const char* path, int mode) {
    close();
    if (path == nullptr || names_device(path)) {
        return false;
    }
    DWORD access = GENERIC_WRITE;
    // Writing: nobody else may have the file open, before or during.
    DWORD share = 0;
    DWORD disposition = CREATE_ALWAYS;
    if (mode == kModeRead) {
        // A reader never stands in the way of another reader, nor of the owner's own save.
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        disposition = OPEN_EXISTING;
    } else if (mode == kModeAppend) {
        disposition = OPEN_ALWAYS;
    }
    handle_ =
        CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!is_disk_file(handle_)) {
        close();
        return false;
    }
    if (mode == kModeAppend &&
        SetFilePointer(handle_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        close();
        return false;
    }
    return true;
}

uint32_t DrawingFile::seek(int32_t offset, int origin) {
    if (!is_open()) {
        return kSeekFailed;
    }
    const DWORD method = origin == kFromCurrent ? FILE_CURRENT
                         : origin == kFromEnd   ? FILE_END
                                                : FILE_BEGIN;
    return SetFilePointer(handle_, offset, nullptr, method);
}

int64_t DrawingFile::read(void* buffer, uint32_t count) {
    if (!is_open()) {
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, count, &got, nullptr)) {
        return 0;
    }
    return got;
}

int64_t DrawingFile::length() const {
    LARGE_INTEGER size;
    if (!is_open() || !GetFileSizeEx(handle_, &size)) {
        return -1;
    }
    return size.QuadPart;
}

void DrawingFile::close() {
    if (is_open()) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

#else

bool DrawingFile::is_open() const {
    return fd_ >= 0;
}

bool DrawingFile::open(const char* path, int mode) {
    close();
    if (path == nullptr) {
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode == kModeRead) {
        flags = O_RDONLY;
    } else if (mode == kModeAppend) {
        flags = O_WRONLY | O_CREAT;
    }
    fd_ = open_regular_file(path, flags, 0666);
    if (fd_ < 0) {
        return false;
    }
    if (mode == kModeRead) {
        return true;  // a reader takes no lock and keeps out nobody
    }
    // POSIX has no share modes; an exclusive advisory lock keeps out other writers that lock too.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
        (mode == kModeAppend && ::lseek(fd_, 0, SEEK_END) < 0)) {
        close();
        return false;
    }
    return true;
}

uint32_t DrawingFile::seek(int32_t offset, int origin) {
    if (!is_open()) {
        return kSeekFailed;
    }
    const int whence = origin == kFromCurrent ? SEEK_CUR : origin == kFromEnd ? SEEK_END : SEEK_SET;
    const off_t before = ::lseek(fd_, 0, SEEK_CUR);
    const off_t after = ::lseek(fd_, offset, whence);
    if (after < 0) {
        return kSeekFailed;
    }
    // Positions are reported in 32 bits; one that does not fit is refused, as on Windows.
    if (static_cast<uint64_t>(after) >= kSeekFailed) {
        ::lseek(fd_, before, SEEK_SET);
        return kSeekFailed;
    }
    return static_cast<uint32_t>(after);
}

int64_t DrawingFile::read(void* buffer, uint32_t count) {
    if (!is_open()) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd_, out + total, count - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return 0;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<uint32_t>(got);
    }
    return total;
}

int64_t DrawingFile::length() const {
    struct stat st;
    if (!is_open() || ::fstat(fd_, &st) != 0) {
        return -1;
    }
    return st.st_size;
}

void DrawingFile::close() {
    if (is_open()) {
        ::close(fd_);  // also drops the lock
        fd_ = -1;
    }
}

#endif

}  // namespace drawing
