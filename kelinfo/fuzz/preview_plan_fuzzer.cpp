// The input is a bounds rectangle (four signed 32-bit little-endian words: left, top, right,
// bottom) followed by a stored preview bitmap. A bitmap that plan_preview lets through must hold
// every byte the graphics interface will read of it, and its place must be the aspect-fit,
// centred rectangle.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drawing/byte_order.h"
#include "drawing/preview_plan.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) {
        return;
    }
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

constexpr size_t kBoundsSize = 16;
constexpr uint64_t kInfoHeaderSize = 40;

void check_bytes(const uint8_t* block, size_t size, const drawing::PreviewPlan& plan) {
    check(size >= kInfoHeaderSize, "a block shorter than its header is drawn");
    const uint32_t header_size = drawing::read_u32le(block);
    const int32_t width = drawing::read_i32le(block + 4);
    const int32_t stored_height = drawing::read_i32le(block + 8);
    const uint32_t bits = drawing::read_u16le(block + 14);
    const uint32_t compression = drawing::read_u32le(block + 16);
    const uint32_t image_size = drawing::read_u32le(block + 20);
    const uint32_t used = drawing::read_u32le(block + 32);

    check(width > 0 && stored_height != 0, "an empty picture is drawn");
    check(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32,
          "a bit count no bitmap has is drawn");
    const uint64_t height = static_cast<uint64_t>(
        stored_height < 0 ? -static_cast<int64_t>(stored_height) : stored_height);
    check(plan.source_width == width && static_cast<uint64_t>(plan.source_height) == height,
          "the source is not the whole picture");

    const uint64_t colours = used != 0 ? used : bits >= 16 ? 0 : uint64_t{1} << bits;
    check(plan.bits_offset == kInfoHeaderSize + 4 * colours, "the pixels start elsewhere");
    // The graphics interface reads the colour table (and bit-field masks) after the header's own
    // size, and the pixels from the offset handed to it.
    const uint64_t masks = compression == 3 ? 12 : 0;
    check(header_size >= kInfoHeaderSize && header_size + 4 * colours + masks <= size,
          "the colour table reaches past the block");
    uint64_t pixel_bytes = image_size;
    if (compression == 0 || compression == 3) {
        pixel_bytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4 * height;
    } else {
        check(image_size != 0, "compressed pixels of no stated length are drawn");
    }
    check(plan.bits_offset + pixel_bytes <= size, "the pixels reach past the block");
}

void check_place(const drawing::PlanBounds& bounds, const drawing::PreviewPlan& plan) {
    const int64_t rw = static_cast<int64_t>(bounds.right) - bounds.left;
    const int64_t rh = static_cast<int64_t>(bounds.bottom) - bounds.top;
    const double sy = static_cast<double>(rh) / plan.source_height;
    const float sx = static_cast<float>(static_cast<double>(rw) / plan.source_width);
    const double scale = sy < sx ? sy : static_cast<double>(sx);
    const double dw = std::trunc(plan.source_width * scale);
    const double dh = std::trunc(plan.source_height * scale);
    check(dw == plan.width && dh == plan.height, "the picture is not scaled to fit");
    check(plan.x == bounds.left + (rw - plan.width) / 2 &&
              plan.y == bounds.top + (rh - plan.height) / 2,
          "the picture is not centred");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kBoundsSize) {
        return 0;
    }
    drawing::PlanBounds bounds;
    bounds.left = drawing::read_i32le(data);
    bounds.top = drawing::read_i32le(data + 4);
    bounds.right = drawing::read_i32le(data + 8);
    bounds.bottom = drawing::read_i32le(data + 12);
    // An exact-size copy, so that a read past the block is caught.
    const size_t block_size = size - kBoundsSize;
    std::unique_ptr<uint8_t[]> block(new uint8_t[block_size]);
    if (block_size != 0) {
        std::memcpy(block.get(), data + kBoundsSize, block_size);
    }

    const drawing::PreviewPlan plan = drawing::plan_preview(block.get(), block_size, bounds);
    if (!plan.draw) {
        return 0;
    }
    check_bytes(block.get(), block_size, plan);
    check_place(bounds, plan);
    return 0;
}
