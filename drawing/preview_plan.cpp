#include "drawing/preview_plan.h"

#include <limits>

#include "drawing/byte_order.h"

namespace drawing {
namespace {

constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS: three colour masks follow the header

bool fits_int32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// Truncated toward zero; false for a value no 32-bit coordinate can hold (or not a number).
bool truncate_to_int32(double value, int32_t& out) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool valid_bit_count(uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

PreviewPlan plan_preview(const uint8_t* block, size_t size, const PlanBounds& bounds) {
    PreviewPlan plan;
    if (!block || size < kInfoHeaderSize) {
        return plan;
    }
    const uint32_t header_size = read_u32le(block);
    const int32_t width = read_i32le(block + 4);
    const int32_t stored_height = read_i32le(block + 8);
    const uint32_t bits = read_u16le(block + 14);
    const uint32_t compression = read_u32le(block + 16);
    const uint32_t image_size = read_u32le(block + 20);
    const uint32_t used = read_u32le(block + 32);

    // The graphics interface finds the colour table after the header's own size field; a smaller
    // header is an older layout that the fields read above do not describe.
    if (header_size < kInfoHeaderSize || !valid_bit_count(bits)) {
        return plan;
    }
    if (width <= 0 || stored_height == 0 || stored_height == std::numeric_limits<int32_t>::min()) {
        return plan;
    }
    const int32_t height = stored_height < 0 ? -stored_height : stored_height;

    uint64_t colours = used;
    if (colours == 0) {
        colours = bits >= 16 ? 0 : uint64_t{1} << bits;
    }
    // The pixels are taken to follow a 40-byte header and the table; the graphics interface reads
    // the table after the header's stated size, and the masks of a bit-field bitmap there too.
    const uint64_t bits_offset = kInfoHeaderSize + 4 * colours;
    uint64_t info_end = header_size + 4 * colours;
    if (compression == kBitFields) {
        info_end += 12;
    }
    if (bits_offset > size || info_end > size) {
        return plan;
    }
    const uint64_t pixel_bytes = size - bits_offset;
    if (compression == kUncompressed || compression == kBitFields) {
        // Rows are padded to whole 32-bit words.
        const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        if (static_cast<uint64_t>(height) > pixel_bytes / stride) {
            return plan;
        }
    } else if (image_size == 0 || image_size > pixel_bytes) {
        // Compressed data has no length but the one the header states.
        return plan;
    }

    const int64_t bounds_width = static_cast<int64_t>(bounds.right) - bounds.left;
    const int64_t bounds_height = static_cast<int64_t>(bounds.bottom) - bounds.top;
    if (!fits_int32(bounds_width) || !fits_int32(bounds_height)) {
        return plan;
    }
    // The x87 unit keeps extra precision in registers: only a stored float is really rounded to
    // single precision, and only a stored double to double.
    const volatile double scale_y = static_cast<double>(bounds_height) / height;
    const volatile float scale_x = static_cast<float>(static_cast<double>(bounds_width) / width);
    const double scale = scale_y < scale_x ? scale_y : static_cast<double>(scale_x);
    const volatile double draw_width = width * scale;
    const volatile double draw_height = height * scale;
    int32_t destination_width = 0;
    int32_t destination_height = 0;
    if (!truncate_to_int32(draw_width, destination_width) ||
        !truncate_to_int32(draw_height, destination_height)) {
        return plan;
    }
    const int64_t x = bounds.left + (bounds_width - destination_width) / 2;
    const int64_t y = bounds.top + (bounds_height - destination_height) / 2;
    if (!fits_int32(x) || !fits_int32(y)) {
        return plan;
    }

    plan.draw = true;
    plan.x = static_cast<int32_t>(x);
    plan.y = static_cast<int32_t>(y);
    plan.width = destination_width;
    plan.height = destination_height;
    plan.source_width = width;
    plan.source_height = height;
    plan.bits_offset = static_cast<uint32_t>(bits_offset);
    return plan;
}

}  // namespace drawing
