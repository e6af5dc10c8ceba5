#include "drawing/preview.h"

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
        // Data that the file cannot hold would fail to read anyway; refusing it first keeps a
        // forged size from allocating a giant block.
        if (file_length < 0 || start > file_length || size > file_length - start) {
            continue;
        }
        PreviewBitmap bitmap;
        bitmap.bytes.reset(new (std::nothrow) uint8_t[size]);
        if (!bitmap.bytes) {
            continue;
        }
        bitmap.size = size;
        if (seek_exactly(file, start) && read_exactly(file, bitmap.bytes.get(), size)) {
            return bitmap;
        }
        const uint32_t next_entry = directory + 1 + kPreviewEntrySize * taken;
        if (!seek_exactly(file, next_entry)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace drawing
