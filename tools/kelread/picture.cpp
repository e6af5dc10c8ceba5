#include "tools/kelread/picture.h"

#include "drawing/byte_order.h"
#include "tools/kelread/bitmap_file.h"

namespace kelread {
namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;
constexpr int64_t kMaxSide = 16384;

// A colour mask's channel scaled to 8 bits; masks of no bits read as 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        max = mask >> shift;
        while (max & (max + 1))  // a mask with gaps: keep its low run
            max >>= 1;
    }
    uint8_t operator()(uint32_t pixel) const {
        if (max == 0)
            return 0;
        const uint32_t value = ((pixel & mask) >> shift) & max;
        return static_cast<uint8_t>((value * 255u + max / 2) / max);
    }
};

}  // namespace

std::optional<RgbPicture> decode_preview(const drawing::PreviewBitmap& preview) {
    const auto info = bitmap_info(preview);
    const auto file_header = bitmap_file_header(preview);
    if (!info || !file_header)
        return std::nullopt;
    const uint8_t* block = preview.bytes.get();
    const uint32_t header_size = drawing::read_u32le(block);
    const uint32_t compression = drawing::read_u32le(block + 16);
    const uint32_t bits = info->bit_count;
    const int64_t width = info->width;
    const int64_t height = info->height < 0 ? -int64_t{info->height} : int64_t{info->height};
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return std::nullopt;
    const bool masked = compression == kBitfields || compression == kAlphaBitfields;
    if (!(compression == kRgb || (masked && (bits == 16 || bits == 32))))
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;

    const uint32_t pixel_offset = drawing::read_u32le(&(*file_header)[10]) - kBitmapFileHeaderSize;
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (stride * static_cast<uint64_t>(height) > preview.size - pixel_offset)
        return std::nullopt;

    // The colour table, wherever the header lets it be: entries past the block stay black.
    uint32_t mask_bytes = 0;
    if (header_size == 40 && masked)
        mask_bytes = compression == kBitfields ? 12 : 16;
    // The three masks lie at offset 40, after a 40-byte header or inside a longer one.
    if (masked && pixel_offset < 52)
        return std::nullopt;
    const uint8_t* table = block + header_size + mask_bytes;
    const uint64_t table_entries = (pixel_offset - static_cast<uint64_t>(table - block)) / 4;

    // Without masks, 16 bits are 5-5-5 and 32 bits 8-8-8 with a byte unused.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    if (masked) {
        for (int i = 0; i < 3; ++i)
            masks[i] = drawing::read_u32le(block + 40 + 4 * i);
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

    RgbPicture picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.rgb.resize(static_cast<size_t>(width * height * 3));
    const bool top_down = info->height < 0;
    for (int64_t y = 0; y < height; ++y) {
        const int64_t stored_row = top_down ? y : height - 1 - y;
        const uint8_t* row = block + pixel_offset + static_cast<uint64_t>(stored_row) * stride;
        uint8_t* out = &picture.rgb[static_cast<size_t>(y * width * 3)];
        for (int64_t x = 0; x < width; ++x, out += 3) {
            if (bits <= 8) {
                const uint64_t bit = static_cast<uint64_t>(x) * bits;
                const uint32_t byte = row[bit / 8];
                const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < table_entries) {
                    const uint8_t* quad = table + 4 * index;
                    out[0] = quad[2];
                    out[1] = quad[1];
                    out[2] = quad[0];
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
            } else if (bits == 24) {
                const uint8_t* p = row + 3 * x;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            } else {
                const uint32_t pixel = bits == 16 ? drawing::read_u16le(row + 2 * x)
                                                  : drawing::read_u32le(row + 4 * x);
                out[0] = red(pixel);
                out[1] = green(pixel);
                out[2] = blue(pixel);
            }
        }
    }
    return picture;
}

}  // namespace kelread
