#include "drawing/picture.h"

#include <memory>
#include <new>

#include "drawing/byte_order.h"
#include "drawing/preview_plan.h"

namespace drawing {
namespace {

constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kRunLength8 = 1;    // BI_RLE8
constexpr uint32_t kRunLength4 = 2;    // BI_RLE4
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS
constexpr size_t kInfoHeaderSize = 40;

// A decoded run-length cell that no code drew: above every palette index.
constexpr uint16_t kSkipped = 0x100;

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

std::optional<PreviewPicture> PreviewPicture::open(const uint8_t* block, size_t size,
                                                   uint32_t background) {
    // The control's own checks: a header it can read, a table, and rows (or, compressed, the
    // header's biSizeImage bytes) inside the block.
    const PreviewPlan plan = plan_preview(block, size, {0, 0, 1, 1});
    if (!plan.draw) {
        return std::nullopt;
    }
    const uint32_t header_size = read_u32le(block);
    const bool top_down = read_i32le(block + 8) < 0;
    const uint32_t bit_count = read_u16le(block + 14);
    const uint32_t compression = read_u32le(block + 16);
    const uint32_t image_size = read_u32le(block + 20);
    const uint32_t used = read_u32le(block + 32);
    const uint64_t pixel_count = uint64_t{static_cast<uint32_t>(plan.source_width)} *
                                 static_cast<uint32_t>(plan.source_height);
    // The graphics interface takes colour masks for 16 and 32 bits only, run-length codes of 8
    // bits on 8 bits and of 4 on 4, bottom-up only; this decoder no embedded-picture data.
    const bool masks_fit = bit_count == 16 || bit_count == 32;
    const bool run_length = (compression == kRunLength8 && bit_count == 8) ||
                            (compression == kRunLength4 && bit_count == 4);
    if (run_length && (top_down || pixel_count > kMaxRunLengthPixels)) {
        return std::nullopt;
    }
    if (compression != kUncompressed && !run_length && !(compression == kBitFields && masks_fit)) {
        return std::nullopt;
    }

    PreviewPicture picture;
    picture.block_ = block;
    picture.size_ = size;
    picture.width_ = static_cast<uint32_t>(plan.source_width);
    picture.height_ = static_cast<uint32_t>(plan.source_height);
    picture.top_down_ = top_down;
    picture.bit_count_ = bit_count;
    picture.stride_ = (uint64_t{picture.width_} * bit_count + 31) / 32 * 4;
    picture.pixels_ = block + plan.bits_offset;
    // The plan has checked that biSizeImage bytes of codes lie inside the block.
    picture.codes_size_ = run_length ? image_size : 0;
    picture.background_ = background & 0xFFFFFF;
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

// The graphics interface decodes the codes in order, from the bottom line up, and draws each
// pixel a code gives at most once: a run or an absolute run that goes past the end of its line
// is cut there (its other pixels are lost, not carried to the next line), a delta past the right
// edge stops at it, and nothing is drawn after an end of bitmap, the top line's end of line or a
// delta above the top. It reads no code that the data does not hold whole: an encoded run or a
// delta cut by the end of the data ends the decoding, and so does an absolute run whose pixels
// run past the end (a missing pad byte after them does not matter). What it draws of a line
// becomes visible at each escape (end of line, delta, end of bitmap): when the data ends without
// one, what was decoded since the last is not drawn. That last rule, like the rest, is what
// Wine's graphics interface was seen to do; the documented format says nothing of malformed
// codes.
void PreviewPicture::decode_run_length(uint16_t* cells) const {
    const size_t width = width_;
    for (size_t i = 0; i < width * height_; ++i) {
        cells[i] = kSkipped;
    }
    const uint8_t* const codes = pixels_;
    const size_t end = codes_size_;
    const bool nibbles = bit_count_ == 4;
    size_t at = 0;
    uint32_t x = 0;
    uint32_t line = 0;
    // Where the pixels decoded since the last escape begin on the current line.
    uint32_t shown_to = 0;
    while (end - at >= 2) {
        const uint32_t count = codes[at];
        const uint32_t value = codes[at + 1];
        at += 2;
        uint16_t* const row = cells + width * line;
        if (count != 0) {
            const uint32_t drawn = count < width_ - x ? count : width_ - x;
            for (uint32_t k = 0; k < drawn; ++k) {
                row[x + k] = static_cast<uint16_t>(nibbles ? (k % 2 == 0 ? value >> 4 : value & 0xF)
                                                           : value);
            }
            x += drawn;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            shown_to = 0;
            if (++line == height_) {
                return;
            }
            continue;
        }
        if (value == 1) {  // end of bitmap
            return;
        }
        if (value == 2) {  // delta: right, then up
            if (end - at < 2) {
                return;
            }
            const uint32_t right = codes[at];
            const uint32_t up = codes[at + 1];
            at += 2;
            x = right < width_ - x ? x + right : width_;
            shown_to = x;
            if (up >= height_ - line) {
                return;
            }
            line += up;
            continue;
        }
        // An absolute run of `value` pixels, its bytes padded to a 16-bit boundary.
        const size_t bytes = nibbles ? (value + 1) / 2 : value;
        if (bytes > end - at) {
            break;
        }
        const uint32_t drawn = value < width_ - x ? value : width_ - x;
        for (uint32_t k = 0; k < drawn; ++k) {
            row[x + k] = static_cast<uint16_t>(
                nibbles ? (k % 2 == 0 ? codes[at + k / 2] >> 4 : codes[at + k / 2] & 0xF)
                        : codes[at + k]);
        }
        x += drawn;
        at += bytes;
        if (bytes % 2 != 0 && at < end) {
            ++at;
        }
    }
    // The data ended without an escape: the pixels since the last one are not drawn.
    uint16_t* const row = cells + width * line;
    for (uint32_t k = shown_to; k < x; ++k) {
        row[k] = kSkipped;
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
    // open() has bounded the cells' count, so that it fits a size_t.
    std::unique_ptr<uint16_t[]> decoded;
    if (codes_size_ != 0) {
        decoded.reset(new (std::nothrow) uint16_t[size_t{width_} * height_]);
        if (!decoded) {
            return false;
        }
        decode_run_length(decoded.get());
    }
    const uint64_t area = uint64_t{width_} * height_;
    uint32_t out_row = 0;
    for (uint32_t y = 0; y < height_; ++y) {
        clear(line.get(), cells);
        const uint32_t stored = top_down_ ? y : height_ - 1 - y;
        const uint8_t* row = decoded ? nullptr : pixels_ + stride_ * stored;
        const uint16_t* decoded_row = decoded ? decoded.get() + size_t{width_} * stored : nullptr;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t value = !decoded_row                 ? pixel(row, x)
                                   : decoded_row[x] == kSkipped ? background_
                                                                : colour(decoded_row[x]);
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
