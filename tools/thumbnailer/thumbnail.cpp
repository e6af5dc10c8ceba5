#include "tools/thumbnailer/thumbnail.h"

#include <algorithm>
#include <cmath>

#include "drawing/byte_order.h"
#include "preview_plan.h"

namespace thumbnailer {
namespace {

constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS
constexpr size_t kInfoHeaderSize = 40;

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// One colour channel of a direct-colour pixel: the bits under its mask, widened to 0 to 255.
class Channel {
  public:
    explicit Channel(uint32_t mask) : mask_(mask) {
        while (mask_ != 0 && (mask_ >> shift_ & 1u) == 0) {
            ++shift_;
        }
        top_ = mask_ >> shift_;
    }

    uint8_t operator()(uint32_t pixel) const {
        if (top_ == 0) {
            return 0;
        }
        const uint64_t value = (pixel & mask_) >> shift_;
        return static_cast<uint8_t>((value * 255 + top_ / 2) / top_);
    }

  private:
    uint32_t mask_;
    uint32_t shift_ = 0;
    uint32_t top_ = 0;
};

// The pixels of a bitmap that the plan lets be drawn, read row by row from the top whichever way
// they are stored. Every read lies inside the rows the plan has checked against the block.
class BitmapRows {
  public:
    BitmapRows(const uint8_t* block, const kelinfo::PreviewPlan& plan, bool top_down,
               uint32_t header_size, uint32_t bit_count, uint32_t compression, uint64_t colours)
        : width_(static_cast<uint32_t>(plan.source_width)),
          height_(static_cast<uint32_t>(plan.source_height)),
          top_down_(top_down),
          bit_count_(bit_count),
          stride_((uint64_t{width_} * bit_count + 31) / 32 * 4),
          pixels_(block + plan.bits_offset),
          // The graphics interface finds the colour table after the header's stated size.
          table_(block + header_size),
          colours_(colours),
          red_(masks(block, compression, bit_count, 0)),
          green_(masks(block, compression, bit_count, 1)),
          blue_(masks(block, compression, bit_count, 2)) {}

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    const uint8_t* row(uint32_t y) const {
        const uint32_t stored = top_down_ ? y : height_ - 1 - y;
        return pixels_ + stride_ * stored;
    }

    Rgb pixel(const uint8_t* row, uint32_t x) const {
        switch (bit_count_) {
            case 1:
                return colour(uint32_t{row[x / 8]} >> (7 - x % 8) & 0x1u);
            case 4:
                return colour(uint32_t{row[x / 2]} >> (x % 2 == 0 ? 4u : 0u) & 0xFu);
            case 8:
                return colour(row[x]);
            case 16:
                return direct(drawing::read_u16le(row + 2 * size_t{x}));
            case 24:
                return {row[3 * size_t{x} + 2], row[3 * size_t{x} + 1], row[3 * size_t{x}]};
            default:
                return direct(drawing::read_u32le(row + 4 * size_t{x}));
        }
    }

  private:
    // The three masks follow a 40-byte header and are its fields in the longer ones: bytes 40
    // to 51 either way. Without them, 16 bits are 5-5-5 and 32 bits are 8-8-8.
    static uint32_t masks(const uint8_t* block, uint32_t compression, uint32_t bit_count,
                          int channel) {
        if (compression == kBitFields) {
            return drawing::read_u32le(block + kInfoHeaderSize + 4 * channel);
        }
        static constexpr uint32_t k555[] = {0x7C00, 0x03E0, 0x001F};
        static constexpr uint32_t k888[] = {0xFF0000, 0x00FF00, 0x0000FF};
        return bit_count == 16 ? k555[channel] : k888[channel];
    }

    // A palette index past the table's end draws black.
    Rgb colour(uint32_t index) const {
        if (index >= colours_) {
            return {};
        }
        const uint8_t* entry = table_ + 4 * size_t{index};  // blue, green, red, reserved
        return {entry[2], entry[1], entry[0]};
    }

    Rgb direct(uint32_t value) const { return {red_(value), green_(value), blue_(value)}; }

    uint32_t width_;
    uint32_t height_;
    bool top_down_;
    uint32_t bit_count_;
    uint64_t stride_;
    const uint8_t* pixels_;
    const uint8_t* table_;
    uint64_t colours_;
    Channel red_;
    Channel green_;
    Channel blue_;
};

// Where the span [begin, end) of source units falls on destination cells `cell` units long: the
// first cell and how much of the span lies in it; the rest, if any, lies in the next cell (a
// source pixel is never longer than a cell when scaling down).
struct Split {
    uint32_t cell;
    uint64_t first;
    uint64_t second;
};

Split split(uint64_t begin, uint64_t end, uint64_t cell) {
    const uint64_t index = begin / cell;
    const uint64_t boundary = (index + 1) * cell;
    if (end <= boundary) {
        return {static_cast<uint32_t>(index), end - begin, 0};
    }
    return {static_cast<uint32_t>(index), boundary - begin, end - boundary};
}

// Area averaging from width × height to out_width × out_height (no larger). Lengths are
// counted in units that make both grids whole: a source pixel is out_width units wide and a
// destination pixel width units, and likewise down. Each source row is read once, and only one
// destination row is summed at a time, so memory stays within the thumbnail's size.
Picture scale_down(const BitmapRows& rows, uint32_t out_width, uint32_t out_height) {
    const uint32_t width = rows.width();
    const uint32_t height = rows.height();
    Picture picture;
    picture.width = out_width;
    picture.height = out_height;
    picture.rgb.reserve(size_t{out_width} * out_height * 3);

    std::vector<double> line(size_t{out_width} * 3);
    std::vector<double> sum(size_t{out_width} * 3, 0.0);
    const double area = static_cast<double>(width) * height;
    const auto add_line = [&](uint64_t weight) {
        for (size_t i = 0; i < sum.size(); ++i) {
            sum[i] += line[i] * static_cast<double>(weight);
        }
    };

    for (uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0);
        const uint8_t* row = rows.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb pixel = rows.pixel(row, x);
            const Split column = split(uint64_t{x} * out_width, uint64_t{x + 1} * out_width, width);
            const auto put = [&](size_t cell, uint64_t weight) {
                line[cell * 3] += pixel.red * static_cast<double>(weight);
                line[cell * 3 + 1] += pixel.green * static_cast<double>(weight);
                line[cell * 3 + 2] += pixel.blue * static_cast<double>(weight);
            };
            put(column.cell, column.first);
            if (column.second != 0) {
                put(size_t{column.cell} + 1, column.second);
            }
        }
        const uint64_t end = uint64_t{y + 1} * out_height;
        const Split band = split(uint64_t{y} * out_height, end, height);
        add_line(band.first);
        if (end >= (uint64_t{band.cell} + 1) * height) {
            // The destination row is complete: the rounded averages, then the next row's share.
            for (double value : sum) {
                picture.rgb.push_back(static_cast<uint8_t>(std::floor(value / area + 0.5)));
            }
            std::fill(sum.begin(), sum.end(), 0.0);
            add_line(band.second);
        }
    }
    return picture;
}

}  // namespace

std::optional<Picture> make_thumbnail(const uint8_t* block, size_t size, uint32_t limit) {
    if (limit < kMinSize || limit > kMaxSize) {
        return std::nullopt;
    }
    const auto bounds_side = static_cast<int32_t>(limit);
    const kelinfo::PreviewPlan plan =
        kelinfo::plan_preview(block, size, kelinfo::PlanBounds{0, 0, bounds_side, bounds_side});
    if (!plan.draw) {
        return std::nullopt;
    }
    const uint32_t header_size = drawing::read_u32le(block);
    const bool top_down = drawing::read_i32le(block + 8) < 0;
    const uint32_t bit_count = drawing::read_u16le(block + 14);
    const uint32_t compression = drawing::read_u32le(block + 16);
    const uint32_t used = drawing::read_u32le(block + 32);
    // The graphics interface takes colour masks for 16 and 32 bits only, and this reader no
    // run-length or embedded-picture data.
    const bool masks_fit = bit_count == 16 || bit_count == 32;
    if (compression != kUncompressed && !(compression == kBitFields && masks_fit)) {
        return std::nullopt;
    }
    const uint64_t colours = used != 0 ? used : bit_count >= 16 ? 0 : uint64_t{1} << bit_count;
    const BitmapRows rows(block, plan, top_down, header_size, bit_count, compression, colours);

    uint32_t out_width = rows.width();
    uint32_t out_height = rows.height();
    if (out_width > limit || out_height > limit) {
        // The size the control draws the picture at in a limit-sided square; a sliver of a
        // picture keeps one pixel.
        out_width = plan.width > 0 ? static_cast<uint32_t>(plan.width) : 1;
        out_height = plan.height > 0 ? static_cast<uint32_t>(plan.height) : 1;
    }
    return scale_down(rows, out_width, out_height);
}

}  // namespace thumbnailer
