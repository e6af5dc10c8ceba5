#include "drawing/picture.h"

#include <memory>
#include <new>

#include "drawing/byte_order.h"
#include "drawing/preview_plan.h"

namespace drawing {
namespace {

constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS
constexpr size_t kInfoHeaderSize = 40;

// A zeroed array that cannot throw: null when memory runs out.
std::unique_ptr<uint64_t[]> zeroed(size_t count) {
    return std::unique_ptr<uint64_t[]>(new (std::nothrow) uint64_t[count]());
}

void clear(uint64_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        values[i] = 0;
    }
}

uint32_t rounded(uint64_t sum, uint64_t area) {
    return static_cast<uint32_t>((sum + area / 2) / area);
}

}  // namespace

std::optional<PreviewPicture> PreviewPicture::open(const uint8_t* block, size_t size) {
    // The control's own checks: a header it can read, a table and rows inside the block.
    const PreviewPlan plan = plan_preview(block, size, {0, 0, 1, 1});
    if (!plan.draw) {
        return std::nullopt;
    }
    const uint32_t header_size = read_u32le(block);
    const uint32_t bit_count = read_u16le(block + 14);
    const uint32_t compression = read_u32le(block + 16);
    const uint32_t used = read_u32le(block + 32);
    // The graphics interface takes colour masks for 16 and 32 bits only, and this decoder no
    // run-length or embedded-picture data.
    const bool masks_fit = bit_count == 16 || bit_count == 32;
    if (compression != kUncompressed && !(compression == kBitFields && masks_fit)) {
        return std::nullopt;
    }

    PreviewPicture picture;
    picture.block_ = block;
    picture.size_ = size;
    picture.width_ = static_cast<uint32_t>(plan.source_width);
    picture.height_ = static_cast<uint32_t>(plan.source_height);
    picture.top_down_ = read_i32le(block + 8) < 0;
    picture.bit_count_ = bit_count;
    picture.stride_ = (uint64_t{picture.width_} * bit_count + 31) / 32 * 4;
    picture.pixels_ = block + plan.bits_offset;
    // The graphics interface finds the colour table after the header's stated size; the plan
    // has checked that the table's entries lie inside the block.
    picture.table_ = block + header_size;
    picture.colours_ = used != 0 ? used : bit_count >= 16 ? 0 : uint64_t{1} << bit_count;
    // The three masks follow a 40-byte header and are its fields in the longer ones: bytes 40 to
    // 51 either way. Without them, 16 bits are 5-5-5 and 32 bits are 8-8-8.
    static constexpr uint32_t k555[] = {0x7C00, 0x03E0, 0x001F};
    static constexpr uint32_t k888[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        const uint32_t mask = compression == kBitFields
                                  ? read_u32le(block + kInfoHeaderSize + 4 * i)
                              : bit_count == 16 ? k555[i]
                                                : k888[i];
        picture.channels_[i] = channel(mask);
    }
    return picture;
}

PreviewPicture::Channel PreviewPicture::channel(uint32_t mask) {
    Channel out;
    out.mask = mask;
    while (mask != 0 && (mask >> out.shift & 1u) == 0) {
        ++out.shift;
    }
    out.top = mask >> out.shift;
    return out;
}

PictureSize PreviewPicture::fit(PictureSize box) const {
    const auto side = [](uint32_t value) {
        return static_cast<int32_t>(value > 0x7FFFFFFFu ? 0x7FFFFFFFu : value);
    };
    const PreviewPlan plan = plan_preview(block_, size_, {0, 0, side(box.width), side(box.height)});
    // A sliver of a picture keeps one pixel.
    return {plan.width > 0 ? static_cast<uint32_t>(plan.width) : 1,
            plan.height > 0 ? static_cast<uint32_t>(plan.height) : 1};
}

uint32_t PreviewPicture::colour(uint32_t index) const {
    // A palette index past the table's end draws black.
    if (index >= colours_) {
        return 0;
    }
    const uint8_t* entry = table_ + 4 * size_t{index};  // blue, green, red, reserved
    return uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0];
}

uint32_t PreviewPicture::direct(uint32_t value) const {
    uint32_t out = 0;
    for (const Channel& c : channels_) {
        uint32_t level = 0;
        if (c.top != 0) {
            level = static_cast<uint32_t>(
                (uint64_t{(value & c.mask) >> c.shift} * 255 + c.top / 2) / c.top);
        }
        out = out << 8 | level;
    }
    return out;
}

uint32_t PreviewPicture::pixel(const uint8_t* row, uint32_t x) const {
    switch (bit_count_) {
        case 1:
            return colour(uint32_t{row[x / 8]} >> (7 - x % 8) & 0x1u);
        case 4:
            return colour(uint32_t{row[x / 2]} >> (x % 2 == 0 ? 4u : 0u) & 0xFu);
        case 8:
            return colour(row[x]);
        case 16:
            return direct(read_u16le(row + 2 * size_t{x}));
        case 24:
            return uint32_t{row[3 * size_t{x} + 2]} << 16 | uint32_t{row[3 * size_t{x} + 1]} << 8 |
                   row[3 * size_t{x}];
        default:
            return direct(read_u32le(row + 4 * size_t{x}));
    }
}

// Area averaging from width × height to size. Lengths are counted in units that make both
// grids whole: a source pixel is size.width units wide and a destination pixel width units, and
// likewise down, so every destination pixel weighs width × height units in all. Each source row
// is read once, and only one destination row is summed at a time: memory stays within two rows
// of the result. `put(row, sums, area)` receives each finished destination row.
template <class Put>
bool PreviewPicture::scale(PictureSize size, Put put) const {
    if (size.width == 0 || size.height == 0) {
        return false;
    }
    const size_t cells = size_t{size.width} * 3;
    const std::unique_ptr<uint64_t[]> line = zeroed(cells);
    const std::unique_ptr<uint64_t[]> sum = zeroed(cells);
    if (!line || !sum) {
        return false;
    }
    const uint64_t area = uint64_t{width_} * height_;
    uint32_t out_row = 0;
    for (uint32_t y = 0; y < height_; ++y) {
        clear(line.get(), cells);
        const uint32_t stored = top_down_ ? y : height_ - 1 - y;
        const uint8_t* row = pixels_ + stride_ * stored;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t value = pixel(row, x);
            const uint64_t channel[3] = {value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF};
            uint64_t begin = uint64_t{x} * size.width;
            const uint64_t end = begin + size.width;
            for (uint64_t cell = begin / width_; begin < end; ++cell) {
                const uint64_t boundary = (cell + 1) * width_;
                const uint64_t stop = end < boundary ? end : boundary;
                uint64_t* out = line.get() + cell * 3;
                out[0] += channel[0] * (stop - begin);
                out[1] += channel[1] * (stop - begin);
                out[2] += channel[2] * (stop - begin);
                begin = stop;
            }
        }
        uint64_t begin = uint64_t{y} * size.height;
        const uint64_t end = begin + size.height;
        while (begin < end) {
            const uint64_t boundary = (uint64_t{out_row} + 1) * height_;
            const uint64_t stop = end < boundary ? end : boundary;
            for (size_t i = 0; i < cells; ++i) {
                sum[i] += line[i] * (stop - begin);
            }
            begin = stop;
            if (stop == boundary) {
                put(out_row++, sum.get(), area);
                clear(sum.get(), cells);
            }
        }
    }
    return true;
}

bool PreviewPicture::draw(PictureSize size, uint32_t* pixels, size_t stride) const {
    return scale(size, [&](uint32_t row, const uint64_t* sums, uint64_t area) {
        uint32_t* out = pixels + stride * row;
        for (uint32_t x = 0; x < size.width; ++x, sums += 3) {
            out[x] = kOpaque | rounded(sums[0], area) << 16 | rounded(sums[1], area) << 8 |
                     rounded(sums[2], area);
        }
    });
}

bool PreviewPicture::draw_rgb(PictureSize size, uint8_t* rgb) const {
    return scale(size, [&](uint32_t row, const uint64_t* sums, uint64_t area) {
        uint8_t* out = rgb + size_t{size.width} * 3 * row;
        for (size_t i = 0; i < size_t{size.width} * 3; ++i) {
            out[i] = static_cast<uint8_t>(rounded(sums[i], area));
        }
    });
}

}  // namespace drawing
