// Where the reader takes a drawing's bytes from. The property scan and the preview read see a
// drawing only through this interface, so that a file opened by path, a descriptor the caller
// holds, bytes already in memory (standard input read whole) or a stream another program hands
// over all run through the same windows, carry-over and checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drawing {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Reads up to `count` bytes at the current position and moves on past them. A short read of
    // the underlying object is topped up, so that fewer bytes than asked for means the end of
    // the drawing; a failed read counts as the end and yields what came before it.
    virtual size_t read(void* buffer, size_t count) = 0;

    // Positions the source `offset` bytes from the drawing's first byte. False when it cannot
    // get exactly there (a negative offset included); a position past the end is allowed, and
    // reads from there yield 0. A source that can only be read forward refuses every offset
    // behind its position.
    virtual bool seek_to(int64_t offset) = 0;

    // The drawing's length in bytes, or -1 when the source cannot tell.
    virtual int64_t length() = 0;

    // For a reader that reads forward and keeps the last `behind` bytes it read: where the
    // source holds those bytes and the next `ahead` ones in one piece of its own memory, it moves
    // on past the `ahead` bytes, as read() of `ahead` bytes would, and returns where the `behind`
    // bytes begin; they stay valid until the next call on the source. Null otherwise, and nothing
    // moves: the reader then reads into memory of its own. The bytes are those read() gives.
    virtual const uint8_t* read_in_place(size_t behind, size_t ahead) {
        (void)behind;
        (void)ahead;
        return nullptr;
    }

    // The same, except that where the drawing ends fewer than `ahead` bytes on, a source that
    // knows it gives the bytes up to the end and sets `ahead` to their count: what read() of
    // `ahead` bytes would give. The scan's last window then costs no copy either.
    virtual const uint8_t* read_in_place_to_end(size_t behind, size_t& ahead) {
        return read_in_place(behind, ahead);
    }

  protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
};

// Bytes the caller keeps alive for the source's lifetime.
class MemorySource final : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    int64_t length() override { return static_cast<int64_t>(size_); }
    // The bytes are in memory already: the scan searches them where they lie, with no copy.
    const uint8_t* read_in_place(size_t behind, size_t ahead) override;
    const uint8_t* read_in_place_to_end(size_t behind, size_t& ahead) override;

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace drawing
