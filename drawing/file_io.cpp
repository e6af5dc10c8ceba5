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
#include <memory>
#include <new>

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
    return _filelengthi64(fd_);
#else
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
#endif
}

// ---- ReadOnlyFile ----

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

#ifdef _WIN32

namespace {

ReadOnlyFile::Status status_of_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return ReadOnlyFile::Status::kNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ReadOnlyFile::Status::kAccessDenied;
        default:
            return ReadOnlyFile::Status::kFailed;
    }
}

}  // namespace

ReadOnlyFile::Status ReadOnlyFile::open(const char* path) {
    close();
    if (path == nullptr || names_device(path)) {
        return Status::kNotAPlainFile;
    }
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
        return Status::kNotFound;
    }
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<size_t>(units)]);
    if (!wide ||
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.get(), units) <= 0) {
        return Status::kFailed;
    }
    const DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return status_of_error(GetLastError());
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Status::kDirectory;
    }
    handle_ = CreateFileW(wide.get(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        return status_of_error(GetLastError());
    }
    if (!is_disk_file(handle_)) {
        close();
        return Status::kNotAPlainFile;
    }
    return Status::kOpen;
}

void ReadOnlyFile::close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

size_t ReadOnlyFile::read(void* buffer, size_t count) {
    if (handle_ == INVALID_HANDLE_VALUE) {
        return 0;
    }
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

bool ReadOnlyFile::seek_to(int64_t offset) {
    if (handle_ == INVALID_HANDLE_VALUE || offset < 0) {
        return false;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER landed;
    return SetFilePointerEx(handle_, distance, &landed, FILE_BEGIN) && landed.QuadPart == offset;
}

int64_t ReadOnlyFile::length() {
    LARGE_INTEGER size;
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) {
        return -1;
    }
    return size.QuadPart;
}

#else

ReadOnlyFile::Status ReadOnlyFile::open(const char* path) {
    close();
    if (path == nullptr) {
        return Status::kNotFound;
    }
    // As open_regular_file, with the reason kept: the name is looked at before any open, and
    // O_NONBLOCK keeps a FIFO that appears in between from waiting for a writer.
    struct stat st;
    if (::stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return Status::kDirectory;
        }
        if (!S_ISREG(st.st_mode)) {
            return Status::kNotAPlainFile;
        }
    }
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ENAMETOOLONG:
            case ELOOP:
                return Status::kNotFound;
            case EACCES:
            case EPERM:
                return Status::kAccessDenied;
            case EISDIR:
                return Status::kDirectory;
            default:
                return Status::kFailed;
        }
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (::fstat(fd_, &st) != 0 || flags < 0) {
        close();
        return Status::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        return S_ISDIR(st.st_mode) ? Status::kDirectory : Status::kNotAPlainFile;
    }
    if (::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close();
        return Status::kFailed;
    }
    return Status::kOpen;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

size_t ReadOnlyFile::read(void* buffer, size_t count) {
    return DescriptorSource(fd_).read(buffer, count);
}

bool ReadOnlyFile::seek_to(int64_t offset) {
    return DescriptorSource(fd_).seek_to(offset);
}

int64_t ReadOnlyFile::length() {
    return DescriptorSource(fd_).length();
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
