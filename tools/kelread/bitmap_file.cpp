#include "tools/kelread/bitmap_file.h"

#include <cstdio>

#include "drawing/byte_order.h"

namespace kelread {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBitfields = 3;       // BI_BITFIELDS: three DWORD masks
constexpr uint32_t kAlphaBitfields = 6;  // BI_ALPHABITFIELDS: four DWORD masks
constexpr uint32_t kRgbQuadSize = 4;

bool has_info_header(const drawing::PreviewBitmap& preview) {
    if (!preview.bytes || preview.size < kInfoHeaderSize) {
        return false;
    }
    const uint32_t header_size = drawing::read_u32le(preview.bytes.get());
    return header_size >= kInfoHeaderSize && header_size <= preview.size;
}

void put_u16le(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32le(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::optional<BitmapInfo> bitmap_info(const drawing::PreviewBitmap& preview) {
    if (!has_info_header(preview)) {
        return std::nullopt;
    }
    const uint8_t* header = preview.bytes.get();
    return BitmapInfo{drawing::read_i32le(header + 4), drawing::read_i32le(header + 8),
                      drawing::read_u16le(header + 14)};
}

std::optional<std::array<uint8_t, kBitmapFileHeaderSize>> bitmap_file_header(
    const drawing::PreviewBitmap& preview) {
    if (!has_info_header(preview)) {
        return std::nullopt;
    }
    const uint8_t* header = preview.bytes.get();
    const uint32_t header_size = drawing::read_u32le(header);
    const uint16_t bit_count = drawing::read_u16le(header + 14);
    const uint32_t compression = drawing::read_u32le(header + 16);
    const uint32_t colours_used = drawing::read_u32le(header + 32);

    uint64_t mask_bytes = 0;
    if (header_size == kInfoHeaderSize && compression == kBitfields) {
        mask_bytes = 12;
    }
    if (header_size == kInfoHeaderSize && compression == kAlphaBitfields) {
        mask_bytes = 16;
    }
    // A zero count means the full table for the bit depth; above 8 bits there is no table.
    uint64_t colours = colours_used;
    if (colours == 0 && bit_count >= 1 && bit_count <= 8) {
        colours = uint64_t{1} << bit_count;
    }

    const uint64_t pixel_offset = header_size + mask_bytes + colours * kRgbQuadSize;
    if (pixel_offset > preview.size) {
        return std::nullopt;
    }
    const uint64_t file_size = uint64_t{kBitmapFileHeaderSize} + preview.size;
    if (file_size > UINT32_MAX) {
        return std::nullopt;
    }

    std::array<uint8_t, kBitmapFileHeaderSize> file_header{};
    file_header[0] = 'B';
    file_header[1] = 'M';
    put_u32le(&file_header[2], static_cast<uint32_t>(file_size));
    put_u16le(&file_header[6], 0);
    put_u16le(&file_header[8], 0);
    put_u32le(&file_header[10], static_cast<uint32_t>(kBitmapFileHeaderSize + pixel_offset));
    return file_header;
}

bool write_bitmap_file(const char* path, const drawing::PreviewBitmap& preview) {
    const auto file_header = bitmap_file_header(preview);
    if (!file_header) {
        return false;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    bool ok = std::fwrite(file_header->data(), 1, file_header->size(), file) == file_header->size();
    ok = ok && std::fwrite(preview.bytes.get(), 1, preview.size, file) == preview.size;
    ok = std::fclose(file) == 0 && ok;
    // No half-written picture is left for a viewer to choke on.
    if (!ok) {
        std::remove(path);
    }
    return ok;
}

}  // namespace kelread
