#include "drawing/preview.h"

#include <cstring>
#include <memory>
#include <new>

#include "drawing/byte_order.h"
#include "drawing/section_locator.h"

namespace drawing {
namespace {

// Positions the source at a 32-bit offset from its start. The directory's offsets are read as
// the signed 32-bit positions of a file seek, so those from 2 GiB on are refused on every source.
bool seek_exactly(ByteSource& file, uint32_t position) {
    return position <= INT32_MAX && file.seek_to(position);
}

bool read_exactly(ByteSource& file, void* buffer, uint32_t count) {
    return file.read(buffer, count) == count;
}

// The first step in which a bitmap's bytes are read.
constexpr uint32_t kFirstBitmapStep = 4096;

// Reads the `size` bytes from the source's position into a block that grows as they arrive:
// kFirstBitmapStep bytes, then doubling, to exactly `size`. The declared size is only a bound,
// never the size of a request: a block of 2 C is asked for only once C bytes have come, so a
// size that the stream's claimed length allows but its bytes do not costs no more than twice
// what arrived. Nothing when the source ends first or memory runs short.
std::optional<PreviewBitmap> read_bitmap_bytes(ByteSource& file, uint32_t size) {
    uint32_t capacity = size < kFirstBitmapStep ? size : kFirstBitmapStep;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[capacity]);
    if (!bytes) {
        return std::nullopt;
    }
    uint32_t got = 0;
    for (;;) {
        if (!read_exactly(file, bytes.get() + got, capacity - got)) {
            return std::nullopt;
        }
        got = capacity;
        if (got == size) {
            break;
        }
        const uint32_t grown = size - capacity > capacity ? 2 * capacity : size;
        std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
        if (!larger) {
            return std::nullopt;
        }
        std::memcpy(larger.get(), bytes.get(), got);
        bytes = std::move(larger);
        capacity = grown;
    }
    PreviewBitmap bitmap;
    bitmap.bytes = std::move(bytes);
    bitmap.size = size;
    return bitmap;
}

}  // namespace

std::optional<PreviewBitmap> read_preview_bitmap(ByteSource& file) {
    uint8_t field[4];
    if (!seek_exactly(file, kImageOffsetPosition) || !read_exactly(file, field, sizeof field)) {
        return std::nullopt;
    }
    const uint32_t image_offset = read_u32le(field);
    const uint32_t directory = image_offset + kPreviewCountOffset;  // wraps like the format's own
    uint8_t count = 0;
    if (!seek_exactly(file, directory) || !read_exactly(file, &count, 1)) {
        return std::nullopt;
    }
    const int64_t file_length = file.length();

    for (uint32_t taken = 1; taken <= count; ++taken) {
        uint8_t entry[kPreviewEntrySize];
        if (!read_exactly(file, entry, sizeof entry)) {
            return std::nullopt;
        }
        if (entry[0] != kBitmapEntryCode) {
            continue;
        }
        const uint32_t start = read_u32le(entry + 1);
        const uint32_t size = read_u32le(entry + 5);
        // Data that the file cannot hold would fail to read anyway: it is skipped unread.
        if (file_length < 0 || start > file_length || size > file_length - start) {
            continue;
        }
        if (seek_exactly(file, start)) {
            if (std::optional<PreviewBitmap> bitmap = read_bitmap_bytes(file, size)) {
                return bitmap;
            }
        }
        const uint32_t next_entry = directory + 1 + kPreviewEntrySize * taken;
        if (!seek_exactly(file, next_entry)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace drawing
