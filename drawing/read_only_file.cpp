// A program's own open of a drawing, kept apart from the modules' file layer so that the
// modules never link its wide-character and 64-bit file calls.
#include "drawing/file_io.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>
#include <new>

namespace drawing {

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

#ifdef _WIN32

namespace {

bool is_disk_file(HANDLE handle) {
    return GetFileType(handle) == FILE_TYPE_DISK;
}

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
    opened_length_ = length();
    return Status::kOpen;
}

void ReadOnlyFile::close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    opened_length_ = -1;
}

size_t ReadOnlyFile::read(void* buffer, size_t count) {
    return HandleSource(handle_).read(buffer, count);
}

bool ReadOnlyFile::seek_to(int64_t offset) {
    return HandleSource(handle_).seek_to(offset);
}

int64_t ReadOnlyFile::length() {
    return HandleSource(handle_).length();
}

#else

ReadOnlyFile::Status ReadOnlyFile::open(const char* path) {
    return open_in(AT_FDCWD, path, false);
}

ReadOnlyFile::Status ReadOnlyFile::open_in(int folder, const char* name, bool regular) {
    close();
    if (name == nullptr) {
        return Status::kNotFound;
    }
    // As open_regular_file, with the reason kept: the name is looked at before any open, and
    // O_NONBLOCK keeps a FIFO that appears in between from waiting for a writer.
    struct stat st;
    if (!regular && ::fstatat(folder, name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return Status::kDirectory;
        }
        if (!S_ISREG(st.st_mode)) {
            return Status::kNotAPlainFile;
        }
    }
    fd_ = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
    if (::fstat(fd_, &st) != 0) {
        close();
        return Status::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        return S_ISDIR(st.st_mode) ? Status::kDirectory : Status::kNotAPlainFile;
    }
    // O_NONBLOCK stays: Linux ignores it for a regular file, and read() takes it off before
    // it trusts a short read, so that the open costs no fcntl of its own.
    nonblocking_ = true;
    opened_length_ = st.st_size;
    return Status::kOpen;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    nonblocking_ = false;
    opened_length_ = -1;
}

size_t ReadOnlyFile::read(void* buffer, size_t count) {
    size_t got = DescriptorSource(fd_).read(buffer, count);
    // A file system that honours O_NONBLOCK may end a read early with EAGAIN; the rest is then
    // read blocking, as if the flag had never been set. F_SETFL sets the status flags whole, and
    // the open set none but O_NONBLOCK.
    if (got < count && nonblocking_) {
        nonblocking_ = false;
        if (::fcntl(fd_, F_SETFL, 0) == 0) {
            got +=
                DescriptorSource(fd_).read(static_cast<unsigned char*>(buffer) + got, count - got);
        }
    }
    return got;
}

bool ReadOnlyFile::seek_to(int64_t offset) {
    return DescriptorSource(fd_).seek_to(offset);
}

int64_t ReadOnlyFile::length() {
    return DescriptorSource(fd_).length();
}

#endif

}  // namespace drawing
