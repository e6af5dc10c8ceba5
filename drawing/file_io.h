// The ways the reader opens a drawing.
//   DescriptorFile: the property scan's read-only binary descriptor, shared with other openers.
//   DrawingFile:    the preview reader's handle; shared with other openers when it reads.
//   ReadOnlyFile:   a program's own read of a drawing that both the scan and the preview read
//                   run over, with the reason when it cannot be opened.
// All open plain files only: a device, a pipe or a port is refused as a file that cannot be
// opened, because a read from it may wait for data that never comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drawing/source.h"

namespace drawing {

// True for a path in the Windows device namespace ("\\.\", "\\?\", "\??\") that names no file
// on a drive, volume or share: "\\.\C:" (the volume itself), "\\.\PhysicalDrive0",
// "\\?\GLOBALROOT\...", "\\.\pipe\...", "\\.\COM1". A volume or disk handle reports itself as a
// disk file, so these are refused by name, before any open. "\\?\C:\dir\file",
// "\\?\UNC\server\share\file" and "\\?\Volume{...}\file" name files and pass, unless a "." or ".."
// component follows: the system resolves those in a "\\.\" path and may climb from the drive
// to the device namespace itself.
bool names_device(const char* path);

// A descriptor (the C runtime's, on Windows) that the caller opened and keeps: standard input
// redirected from a drawing, say. Offsets count from the file's first byte, so the descriptor
// must be a seekable file; the source never closes it.
class DescriptorSource : public ByteSource {
  public:
    explicit DescriptorSource(int fd) : fd_(fd) {}
    ~DescriptorSource() override = default;
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;

    // Reads up to `count` bytes; 0 at the end of the file, and for a failed read.
    size_t read(void* buffer, size_t count) override;

    // Positions the file `offset` bytes from its start. False if it cannot get exactly there.
    bool seek_to(int64_t offset) override;

    int64_t length() override;

  protected:
    int fd_;
};

class DescriptorFile final : public DescriptorSource {
  public:
    DescriptorFile() : DescriptorSource(-1) {}
    ~DescriptorFile() override;
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    // Read-only, binary, others stay free to read and write. False for a null path and for
    // anything but a plain file.
    bool open(const char* path);
    void close();
    bool is_open() const { return fd_ >= 0; }
#ifdef _WIN32
    // The system's handle beneath the descriptor (INVALID_HANDLE_VALUE when none is open), for
    // reading the file with the system's calls; the descriptor still owns and closes it.
    void* handle() const;
#endif
};

#ifdef _WIN32
// A file handle the caller opened and keeps, read with one ReadFile a request (a short one
// topped up), positioned with SetFilePointerEx. Each ReadFile is a call into the system (under
// Wine a round trip through its server), so a reader that asks for small pieces reads through
// a ReadAheadSource over this one.
class HandleSource final : public ByteSource {
  public:
    explicit HandleSource(void* handle) : handle_(handle) {}
    ~HandleSource() override = default;
    HandleSource(const HandleSource&) = delete;
    HandleSource& operator=(const HandleSource&) = delete;

    // Reads up to `count` bytes; 0 at the end of the file, and for a failed read.
    size_t read(void* buffer, size_t count) override;
    // Positions the file `offset` bytes from its start. False if it cannot get exactly there.
    bool seek_to(int64_t offset) override;
    int64_t length() override;

  private:
    void* handle_;
};
#endif

// A drawing that a program opens to run both the scan and the preview read over it, once. The
// path is UTF-8 on Windows, opened through the system's wide functions so that names outside
// the ANSI code page open too; elsewhere it is the file system's bytes. Others stay free to
// read, write and delete the file meanwhile, as with DrawingFile's read mode.
class ReadOnlyFile final : public ByteSource {
  public:
    enum class Status {
        kOpen,
        kNotFound,       // no such file, or a folder on its path is missing
        kAccessDenied,   // the system refused to open it
        kDirectory,      // a folder
        kNotAPlainFile,  // a device, a pipe, a socket, a port
        kFailed,         // anything else
    };

    ReadOnlyFile() = default;
    ~ReadOnlyFile() override;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Closes a file still open, then opens `path`.
    Status open(const char* path);
#ifndef _WIN32
    // The same for `name` in the folder open as `folder` (openat's descriptor), which saves the
    // system the walk of the folder's path. `regular` says that the folder's listing gave the
    // name as a regular file: the name is then not looked at before the open, which still
    // refuses anything else.
    Status open_in(int folder, const char* name, bool regular);
#endif
    void close();

    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    int64_t length() override;

    // The file's length as the open found it, or -1: the size of a whole read of the file.
    int64_t opened_length() const { return opened_length_; }

  private:
#ifdef _WIN32
    void* handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(-1));  // INVALID_HANDLE_VALUE
#else
    int fd_ = -1;
    bool nonblocking_ = false;  // the open's O_NONBLOCK is still set
#endif
    int64_t opened_length_ = -1;
};

class DrawingFile {
  public:
    // Open modes. Any value other than these opens as kModeWrite.
    static constexpr int kModeRead = 1;    // reads an existing file from its start
    static constexpr int kModeWrite = 2;   // writes a file emptied or created
    static constexpr int kModeAppend = 3;  // writes on at the end of a file kept or created

    // Seek origins. Any other value counts as kFromStart.
    static constexpr int kFromStart = 0;
    static constexpr int kFromCurrent = 1;
    static constexpr int kFromEnd = 2;

    static constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

    DrawingFile() = default;
    ~DrawingFile();
    DrawingFile(const DrawingFile&) = delete;
    DrawingFile& operator=(const DrawingFile&) = delete;

    // Closes a file that is still open, then opens `path` in `mode`. kModeRead lets others
    // read, write and delete the file meanwhile; the writing modes share it with nobody. False
    // for anything but a plain file.
    bool open(const char* path, int mode);

    // The new position from the start, or kSeekFailed.
    uint32_t seek(int32_t offset, int origin);

    // -1 when no file is open; otherwise the count read, 0 at the end or on failure.
    int64_t read(void* buffer, uint32_t count);

    // The file's length in bytes, or -1.
    int64_t length() const;

    void close();
    bool is_open() const;

  private:
#ifdef _WIN32
    void* handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(-1));  // INVALID_HANDLE_VALUE
#else
    int fd_ = -1;
#endif
};

}  // namespace drawing
