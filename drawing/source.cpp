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
