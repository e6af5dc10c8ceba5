// The input is a whole drawing file for read_preview_bitmap, checked against a plain walk of
// the preview directory over the same bytes; in the Windows replays, read over each kind of
// stream too, which must give the same bitmap. The bitmap found is then decoded and drawn as the
// thumbnails draw it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drawing/byte_order.h"
#include "drawing/fuzz/fuzz_support.h"
#include "drawing/picture.h"
#include "drawing/preview.h"

#ifdef _WIN32
#include "drawing/stream_source.h"
#endif

namespace {

using drawing::fuzz::check;

struct Span {
    size_t start;
    size_t size;
};

// The data of the first code-2 entry that the file holds whole, read with the reader's 32-bit
// positions. An entry whose data reaches past the end, or starts beyond it, is passed over.
std::optional<Span> expected_bitmap(const uint8_t* data, size_t size) {
    if (size < 17) {
        return std::nullopt;
    }
    const uint32_t directory = drawing::read_u32le(data + 13) + drawing::kPreviewCountOffset;
    // Positions the signed 32-bit seek cannot reach, and bytes not there, end the search.
    if (directory > INT32_MAX || directory >= size) {
        return std::nullopt;
    }
    const uint8_t count = data[directory];
    for (size_t taken = 0; taken < count; ++taken) {
        const size_t entry = directory + 1 + drawing::kPreviewEntrySize * taken;
        if (size - entry < drawing::kPreviewEntrySize) {
            return std::nullopt;
        }
        if (data[entry] != drawing::kBitmapEntryCode) {
            continue;
        }
        const uint32_t start = drawing::read_u32le(data + entry + 1);
        const uint32_t length = drawing::read_u32le(data + entry + 5);
        if (start <= size && length <= size - start) {
            return Span{start, length};
        }
    }
    return std::nullopt;
}

constexpr uint32_t kGuard = 0x12345678;
// Decoding and scaling take time in proportion to the picture's pixels, which run-length codes
// of a few bytes can declare by the million: larger pictures are opened, not drawn.
constexpr uint64_t kMaxDrawnPixels = uint64_t{1} << 18;

// The picture fitted into a small square and at its own size, each into rows with a guard pixel
// past their end. The block is the reader's own allocation of exactly its size, so that the
// sanitizer sees a read past it.
void check_picture(const drawing::PreviewBitmap& bitmap) {
    const auto picture = drawing::PreviewPicture::open(bitmap, 0xABCDEF);
    if (!picture) {
        return;
    }
    check(picture->width() > 0 && picture->height() > 0, "an empty picture opens");
    if (uint64_t{picture->width()} * picture->height() > kMaxDrawnPixels) {
        return;
    }
    const drawing::PictureSize sizes[] = {picture->fit({16, 16}),
                                          {picture->width(), picture->height()}};
    for (const drawing::PictureSize& size : sizes) {
        check(size.width >= 1 && size.height >= 1, "a picture is fitted into no pixels");
        const size_t stride = size_t{size.width} + 1;
        std::vector<uint32_t> rows(stride * size.height, kGuard);
        check(picture->draw(size, rows.data(), stride), "a picture is not drawn");
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i % stride == size.width) {
                check(rows[i] == kGuard, "a pixel is written past its row");
            } else {
                check(rows[i] >> 24 == 0xFF, "a pixel is not opaque");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = drawing::fuzz::write_scratch_file(data, size);
    const auto bitmap = drawing::read_preview_bitmap(path);
#ifdef _WIN32
    for (const auto& input : drawing::fuzz::input_streams(path, data, size)) {
        const std::string differs = std::string("the preview over a ") + input.what + " differs";
        drawing::StreamSource source(input.stream.get());
        const auto other = drawing::read_preview_bitmap(source);
        check(other.has_value() == bitmap.has_value(), differs.c_str());
        if (other) {
            check(other->size == bitmap->size, differs.c_str());
            check(other->size == 0 ||
                      std::memcmp(other->bytes.get(), bitmap->bytes.get(), other->size) == 0,
                  differs.c_str());
        }
    }
#endif
    const auto expected = expected_bitmap(data, size);
    check(bitmap.has_value() == expected.has_value(), "a bitmap found or missed wrongly");
    if (!bitmap) {
        return 0;
    }
    check(bitmap->size == expected->size, "the bitmap's size differs from its entry");
    check(bitmap->size == 0 || bitmap->bytes != nullptr, "a bitmap without its block");
    check(bitmap->size == 0 ||
              std::memcmp(bitmap->bytes.get(), data + expected->start, bitmap->size) == 0,
          "the bitmap's bytes differ from the file");
    check_picture(*bitmap);
    return 0;
}
