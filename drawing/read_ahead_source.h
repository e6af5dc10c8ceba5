// A source that reads another in large requests. Every request to the source beneath is a round
// trip when that source is a stream on a network share, so the property scan, which asks for a
// window at a time, is served from a buffer that each refill fills with up to kLargestBlock
// bytes; seeks and reads that land inside the buffer never reach the source beneath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "drawing/source.h"

namespace drawing {

// The buffer is not sized by what the source beneath says its length is (a stream may claim
// 2^63 bytes over a few KiB): the first blocks are kFirstBlock bytes held inside the object, and
// a larger block is allocated only once bytes of the drawing have really arrived: always less
// than twice the furthest offset from which a byte came, so a drawing of N bytes never costs an
// allocation of 2 N or more. A block that cannot be allocated leaves the one before in use. A
// largest block outlives its layer as the process's one spare, which the next layer that grows
// past a quarter of it takes instead of allocating.
//
// Every byte handed out is one the source beneath gave at that offset. Where a refill came short,
// the read that reaches that offset ends there, as a short read of the source beneath ends the
// read; the next read asks it again, so a source that goes on after a short read is followed. The
// results of a reader over this layer are those over the source beneath, with two differences that
// no reader of the drawing sees: a seek behind the position inside the buffer succeeds even where
// the source beneath could only be read forward, and after a refused seek the layer stands where
// it stood.
class ReadAheadSource final : public ByteSource {
  public:
    // The block held inside the object, which a drawing of up to this size never leaves.
    static constexpr size_t kFirstBlock = 16 * 1024;
    // The largest block, and the size from which a read goes straight to the source beneath.
    static constexpr size_t kLargestBlock = 1024 * 1024;

    // Borrows `inner`, which outlives the layer. Until the first seek_to the layer does not know
    // where the source beneath stands, and reads pass straight on to it.
    // `largest_block` (from kFirstBlock to kLargestBlock; any other size means kLargestBlock)
    // may set a smaller largest block, which then also stands for kLargestBlock as the size from
    // which a read goes straight through: for a reader whose source beneath costs little a
    // request and that would rather search the bytes while they are still in the processor's
    // cache. Such a layer takes and leaves no spare.
    explicit ReadAheadSource(ByteSource& inner, size_t largest_block = kLargestBlock)
        : inner_(inner),
          largest_(largest_block < kFirstBlock || largest_block > kLargestBlock ? kLargestBlock
                                                                                : largest_block) {}
    // Leaves a largest block to the next layer.
    ~ReadAheadSource() override;
    ReadAheadSource(const ReadAheadSource&) = delete;
    ReadAheadSource& operator=(const ReadAheadSource&) = delete;

    size_t read(void* buffer, size_t count) override;
    bool seek_to(int64_t offset) override;
    int64_t length() override { return inner_.length(); }
    // Inside the block: the property scan searches its windows where the block holds them.
    const uint8_t* read_in_place(size_t behind, size_t ahead) override;

  private:
    // Fills the block from the current position; the bytes that came, 0 at the end. Sets
    // short_end_ when fewer came than were asked for.
    size_t refill();
    // Reads `count` bytes straight into `out` at the current position.
    size_t read_through(uint8_t* out, size_t count);
    // Puts the source beneath at the current position; false when it refuses.
    bool place_inner();
    // The block size the bytes that have arrived allow.
    size_t allowed_block() const;
    // True when `offset` lies in the block or just past its last byte.
    bool holds(int64_t offset) const {
        return filled_ > 0 && offset >= block_start_ &&
               offset - block_start_ <= static_cast<int64_t>(filled_);
    }

    ByteSource& inner_;
    size_t largest_;
    // Where the reader stands; -1 until the first seek.
    int64_t pos_ = -1;
    // Where the source beneath stands; -1 when unknown (after a refused seek).
    int64_t inner_pos_ = -1;
    // One past the furthest offset from which the source beneath gave a byte: the drawing is at
    // least this long.
    int64_t known_end_ = 0;
    // The block holds the drawing's bytes from block_start_ on, filled_ of them.
    uint8_t* block_ = first_block_;
    size_t capacity_ = kFirstBlock;
    int64_t block_start_ = 0;
    size_t filled_ = 0;
    // The offset at which the last refill came short, until a read ends there; -1 when none.
    int64_t short_end_ = -1;
    std::unique_ptr<uint8_t[]> grown_;
    uint8_t first_block_[kFirstBlock];
};

}  // namespace drawing
