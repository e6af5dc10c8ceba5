#include "drawing/read_ahead_source.h"

#include <atomic>
#include <cstring>
#include <new>

namespace drawing {
namespace {

// One largest block kept from a layer that is done for the next one to take. A block the
// process allocates afresh costs as much again as the reads that fill it (the system maps and
// zeroes its pages on first touch), and a shell that scans a folder of drawings would pay that
// for every one.
std::atomic<uint8_t*> spare_block{nullptr};

// The spare goes when the module does.
struct SpareBlockRelease {
    ~SpareBlockRelease() { delete[] spare_block.exchange(nullptr); }
} spare_block_release;

// A layer takes the spare once the bytes that arrived allow a block of this size.
constexpr size_t kSpareFrom = ReadAheadSource::kLargestBlock / 4;

}  // namespace

ReadAheadSource::~ReadAheadSource() {
    if (grown_ && capacity_ == kLargestBlock) {
        delete[] spare_block.exchange(grown_.release());
    }
}

size_t ReadAheadSource::allowed_block() const {
    // Below twice the bytes known to exist, in whole pages.
    constexpr int64_t kPage = 4096;
    const int64_t allowed = (2 * known_end_ - 1) / kPage * kPage;
    if (allowed <= static_cast<int64_t>(kFirstBlock)) {
        return kFirstBlock;
    }
    return allowed < static_cast<int64_t>(largest_) ? static_cast<size_t>(allowed) : largest_;
}

bool ReadAheadSource::place_inner() {
    if (inner_pos_ == pos_) {
        return true;
    }
    if (!inner_.seek_to(pos_)) {
        inner_pos_ = -1;
        return false;
    }
    inner_pos_ = pos_;
    return true;
}

size_t ReadAheadSource::refill() {
    // A larger block replaces the block only once bytes have come into it, so a read from past
    // the end leaves the block serving the seeks back into it.
    uint8_t* target = block_;
    size_t target_capacity = capacity_;
    std::unique_ptr<uint8_t[]> larger;
    const size_t wanted = allowed_block();
    if (wanted > capacity_) {
        // A spare block was allocated for a drawing that allowed it; taking it allocates
        // nothing, so its size is no request beyond the bytes that arrived here.
        if (largest_ == kLargestBlock && wanted >= kSpareFrom) {
            larger.reset(spare_block.exchange(nullptr));
        }
        if (larger) {
            target_capacity = kLargestBlock;
        } else {
            larger.reset(new (std::nothrow) uint8_t[wanted]);
            target_capacity = wanted;
        }
        if (larger) {
            target = larger.get();
        } else {
            target_capacity = capacity_;
        }
    }
    if (!place_inner()) {
        return 0;
    }
    const size_t got = inner_.read(target, target_capacity);
    inner_pos_ += static_cast<int64_t>(got);
    if (got == 0) {
        if (larger && target_capacity == kLargestBlock) {
            delete[] spare_block.exchange(larger.release());
        }
        return 0;
    }
    if (larger) {
        grown_ = std::move(larger);
        block_ = grown_.get();
        capacity_ = target_capacity;
    }
    block_start_ = pos_;
    filled_ = got;
    if (inner_pos_ > known_end_) {
        known_end_ = inner_pos_;
    }
    short_end_ = got < capacity_ ? inner_pos_ : -1;
    return got;
}

size_t ReadAheadSource::read_through(uint8_t* out, size_t count) {
    if (!place_inner()) {
        return 0;
    }
    const size_t got = inner_.read(out, count);
    inner_pos_ += static_cast<int64_t>(got);
    pos_ += static_cast<int64_t>(got);
    if (inner_pos_ > known_end_) {
        known_end_ = inner_pos_;
    }
    return got;
}

size_t ReadAheadSource::read(void* buffer, size_t count) {
    if (pos_ < 0) {
        return inner_.read(buffer, count);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < count) {
        const int64_t offset_in_block = pos_ - block_start_;
        if (holds(pos_) && offset_in_block < static_cast<int64_t>(filled_)) {
            const size_t available = filled_ - static_cast<size_t>(offset_in_block);
            const size_t taken = count - total < available ? count - total : available;
            std::memcpy(out + total, block_ + offset_in_block, taken);
            total += taken;
            pos_ += static_cast<int64_t>(taken);
            continue;
        }
        // Where a refill came short, the source beneath ended a read: so does this one.
        if (short_end_ == pos_) {
            short_end_ = -1;
            break;
        }
        const size_t left = count - total;
        if (left >= largest_) {
            total += read_through(out + total, left);
            break;  // all of it, or the end
        }
        if (refill() == 0) {
            break;
        }
    }
    return total;
}

const uint8_t* ReadAheadSource::read_in_place(size_t behind, size_t ahead) {
    if (pos_ < 0 || !holds(pos_)) {
        return nullptr;
    }
    const size_t at = static_cast<size_t>(pos_ - block_start_);
    if (behind > at || ahead > filled_ - at) {
        return nullptr;
    }
    // All `ahead` bytes are in the block, so read() would have given them all.
    const uint8_t* const from = block_ + (at - behind);
    pos_ += static_cast<int64_t>(ahead);
    return from;
}

bool ReadAheadSource::seek_to(int64_t offset) {
    if (offset < 0) {
        return false;
    }
    short_end_ = -1;
    if (pos_ >= 0 && holds(offset)) {
        pos_ = offset;
        return true;
    }
    if (!inner_.seek_to(offset)) {
        inner_pos_ = -1;
        return false;
    }
    pos_ = inner_pos_ = offset;
    return true;
}

}  // namespace drawing
