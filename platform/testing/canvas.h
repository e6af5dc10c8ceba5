// Test support: a 32-bit top-down DIB section selected into a memory DC: something to draw into and
// read back without a display.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/gdi.h"

namespace platform::testing {

class Canvas {
  public:
    // Every pixel starts as `background` (0xRRGGBB).
    Canvas(int width, int height, uint32_t background);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ready() const { return dc_ && bits_; }
    HDC dc() const { return dc_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }

    // 0xRRGGBB of one pixel.
    uint32_t pixel(int x, int y) const;
    // The smallest rectangle holding every pixel that is no longer the background; empty when
    // nothing was painted.
    RECT painted() const;
    // Copies what `window` shows at its client origin, through its own device context.
    bool copy_from(HWND window);

  private:
    int width_;
    int height_;
    uint32_t background_;
    GdiObject<HBITMAP> bitmap_;
    MemoryDc dc_;
    // Declared last, so that the bitmap leaves the DC before either goes.
    SelectedObject selected_{nullptr, nullptr};
    uint32_t* bits_ = nullptr;
};

}  // namespace platform::testing
