// A regular file read through a memory map, in windows, for a program that reads large drawings
// and wants no copy of their bytes. A mapped page of a file that another program shortens past
// it raises SIGBUS in the reader, where a read only comes short; so the source is opt-in: it maps
// only once the program has installed the process's handler (install_mapping_fault_handler), and
// that handler puts zero pages over the lost part of a window it knows, marks the source cut,
// and lets the reader go on. A reader that finds the source cut reads the file again through
// reads, which see it as long as it now is.
#pragma once

#ifndef _WIN32

#include <cstddef>
#include <cstdint>

#include "drawing/source.h"

namespace drawing {

// Installs the SIGBUS handler for the process's mapped sources; true once it is installed.
// A fault outside every registered window goes to the handler installed before, or ends the
// process as it would have without this one. A library never calls it: it changes a signal's
// disposition for the whole process.
bool install_mapping_fault_handler();

class MappedFileSource final : public ByteSource {
  public:
    // Bytes mapped at a time at most: resident memory stays near this whatever the file's size,
    // since a window is unmapped before the next is mapped.
    static constexpr size_t kWindow = size_t{16} << 20;

    // Borrows `fd`, which stays open for the source's lifetime. The source maps nothing unless
    // `fd` is a regular file, the handler is installed and one of the process's registration
    // slots is free; usable() says whether it will map.
    explicit MappedFileSource(int fd);
    ~MappedFileSource() override;
    MappedFileSource(const MappedFileSource&) = delete;
    MappedFileSource& operator=(const MappedFileSource&) = delete;

    bool usable() const { return slot_ >= 0; }

    // The file's bytes as its length was when the source was made; a window that cannot be
    // mapped ends the reads there and marks the source cut().
    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    int64_t length() override { return length_; }
    // In the current window, or in the next one, mapped from `behind` bytes back.
    const uint8_t* read_in_place(size_t behind, size_t ahead) override;
    // Up to the length the file had when the source was made.
    const uint8_t* read_in_place_to_end(size_t behind, size_t& ahead) override;

    // True when the bytes read may differ from the file's: it was shortened while mapped (what
    // was lost reads as zeros), or a window could not be mapped.
    bool cut() const;

  private:
    // Maps the window that starts at the page holding `offset`; false when it cannot.
    bool map_at(int64_t offset);
    void unmap();

    int fd_;
    int slot_ = -1;
    int64_t length_ = 0;
    int64_t pos_ = 0;
    const uint8_t* window_ = nullptr;
    int64_t window_start_ = 0;
    size_t window_size_ = 0;
    bool map_failed_ = false;
};

}  // namespace drawing

#endif
