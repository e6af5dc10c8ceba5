// A stored preview decoded into pixels and scaled, without the graphics interface: what the
// preview control draws, for the thumbnails and pictures that the tools and the shell's
// thumbnail provider make. Compiled natively and into the modules (no exceptions, no allocation
// that can throw).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "drawing/drawing.h"

namespace drawing {

// Pixels that draw() writes are 0xFFRRGGBB: opaque, and in memory blue, green, red, alpha, as
// in a 32-bit device-independent bitmap.
inline constexpr uint32_t kOpaque = 0xFF000000u;

// The window colour the control's background shows where nothing else is known: white, the
// system's default for COLOR_WINDOW.
inline constexpr uint32_t kDefaultWindowColour = 0xFFFFFF;

// A width and a height in pixels.
struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// A view of a preview block that the preview control would draw and this decoder can decode.
// It borrows the block, which must outlive it.
class PreviewPicture {
  public:
    // The block (a device-independent bitmap without file header, `size` bytes) as the control
    // hands it to the graphics interface: the colour table after the header's stated size, the
    // masks of a bit-field bitmap at bytes 40 to 51, the pixels after a 40-byte header and the
    // table, run-length pixels (BI_RLE8 on 8 bits, BI_RLE4 on 4) as the biSizeImage bytes there.
    // None for every block that the control's header and bounds checks refuse, and for what the
    // graphics interface does not draw or draws without a decoder of ours: colour masks on
    // anything but 16 and 32 bits; run-length pixels on another bit count or stored top-down
    // (a negative height: "top-down DIBs cannot be compressed"), or of more than
    // kMaxRunLengthPixels; JPEG, PNG and every other compression.
    //
    // The control draws on its window's background, and the graphics interface, drawing a
    // run-length bitmap at its own size, leaves the pixels that the codes skip as they were:
    // those come out as `background` (0xRRGGBB; a top byte is ignored), the window colour.
    // (Wine's, when it stretches such a bitmap, fills them with palette entry 0 instead.)
    static std::optional<PreviewPicture> open(const uint8_t* block, size_t size,
                                              uint32_t background = kDefaultWindowColour);
    static std::optional<PreviewPicture> open(const PreviewBitmap& preview,
                                              uint32_t background = kDefaultWindowColour) {
        return open(preview.bytes.get(), preview.size, background);
    }

    // The largest run-length picture decoded, in pixels (8192 × 8192): a few bytes of codes can
    // declare any size, and each pixel costs memory and time. The graphics interface has no such
    // bound; no stored preview comes near it.
    static constexpr uint64_t kMaxRunLengthPixels = uint64_t{1} << 26;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // The size the control draws the picture at inside a box of `box` (each side 1 to
    // 2147483647): the proportions kept, with the control's own rounding. A side that would come
    // out as 0 pixels keeps 1.
    PictureSize fit(PictureSize box) const;

    // The picture scaled to `size` (each side at least 1), row by row from the top, into
    // `pixels`: rows `stride` pixels apart (stride >= size.width), as kOpaque | 0xRRGGBB. Each
    // pixel is the average of the source area it covers, so a whole-number enlargement repeats
    // pixels exactly and a picture drawn at its own size comes out unchanged. Reads only the
    // bytes open() checked. Run-length pixels are decoded once a call, into width × height
    // cells of 2 bytes. False, with `pixels` partly written, when memory runs out.
    bool draw(PictureSize size, uint32_t* pixels, size_t stride) const;
    // The same as 3 bytes a pixel (red, green, blue), rows packed, as PNG writers take them.
    bool draw_rgb(PictureSize size, uint8_t* rgb) const;

  private:
    // One colour channel of a direct-colour pixel: the bits under its mask, widened to 0-255.
    struct Channel {
        uint32_t mask = 0;
        uint32_t shift = 0;
        uint32_t top = 0;
    };

    PreviewPicture() = default;

    template <class Put>
    bool scale(PictureSize size, Put put) const;
    // Run-length codes decoded into `cells`, width × height, stored rows (the bottom one) first:
    // each a palette index, or kSkipped.
    void decode_run_length(uint16_t* cells) const;
    // 0x00RRGGBB of pixel `x` of a stored row.
    uint32_t pixel(const uint8_t* row, uint32_t x) const;
    uint32_t colour(uint32_t index) const;
    uint32_t direct(uint32_t value) const;
    static Channel channel(uint32_t mask);

    const uint8_t* block_ = nullptr;
    size_t size_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool top_down_ = false;
    uint32_t bit_count_ = 0;
    uint64_t stride_ = 0;
    const uint8_t* pixels_ = nullptr;
    // The run-length codes' length; 0 for uncompressed pixels.
    size_t codes_size_ = 0;
    uint32_t background_ = kDefaultWindowColour;
    const uint8_t* table_ = nullptr;
    uint64_t colours_ = 0;
    Channel channels_[3];
};

}  // namespace drawing
