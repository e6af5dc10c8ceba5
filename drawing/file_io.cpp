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
    // Binary mode, no line-end translation; deny nothing to other openers.
    fd_ = _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYNO);
#else
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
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

size_t DescriptorFile::read(void* buffer, size_t count) {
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

bool DescriptorFile::seek_to(int64_t offset) {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
#ifdef _WIN32
    return _lseeki64(fd_, offset, SEEK_SET) == offset;
#else
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
#endif
}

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
    if (path == nullptr) {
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
    fd_ = ::open(path, flags | O_CLOEXEC, 0666);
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
