#include "drawing/source.h"

#include <cstring>

namespace drawing {

size_t MemorySource::read(void* buffer, size_t count) {
    if (pos_ >= size_) {
        return 0;
    }
    const size_t got = count < size_ - pos_ ? count : size_ - pos_;
    std::memcpy(buffer, data_ + pos_, got);
    pos_ += got;
    return got;
}

const uint8_t* MemorySource::read_in_place(size_t behind, size_t ahead) {
    if (behind > pos_ || ahead > size_ - pos_) {
        return nullptr;
    }
    const uint8_t* const from = data_ + (pos_ - behind);
    pos_ += ahead;
    return from;
}

const uint8_t* MemorySource::read_in_place_to_end(size_t behind, size_t& ahead) {
    if (ahead > size_ - pos_) {
        ahead = size_ - pos_;
    }
    return read_in_place(behind, ahead);
}

bool MemorySource::seek_to(int64_t offset) {
    if (offset < 0) {
        return false;
    }
    // Every position past the end reads as the end.
    const auto wanted = static_cast<uint64_t>(offset);
    pos_ = wanted < size_ ? static_cast<size_t>(wanted) : size_;
    return true;
}

}  // namespace drawing
