#include "platform/testing/canvas.h"

#include "platform/gdi.h"

namespace platform::testing {

Canvas::Canvas(int width, int height, uint32_t background)
    : width_(width), height_(height), background_(background) {
    BITMAPINFO info = platform::top_down_rgb32(width, height);
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    dc_.reset(CreateCompatibleDC(nullptr));
    if (!bitmap_ || !dc_) {
        return;
    }
    selected_ = SelectedObject(dc_.get(), bitmap_.get());
    bits_ = static_cast<uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        bits_[i] = background;
    }
}

uint32_t Canvas::pixel(int x, int y) const {
    GdiFlush();
    return bits_[y * width_ + x] & 0xFFFFFF;
}

RECT Canvas::painted() const {
    GdiFlush();
    RECT box = {width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if ((bits_[y * width_ + x] & 0xFFFFFF) != background_) {
                box.left = x < box.left ? x : box.left;
                box.top = y < box.top ? y : box.top;
                box.right = x + 1 > box.right ? x + 1 : box.right;
                box.bottom = y + 1 > box.bottom ? y + 1 : box.bottom;
            }
        }
    }
    if (box.right == 0) {
        return RECT{0, 0, 0, 0};
    }
    return box;
}

bool Canvas::copy_from(HWND window) {
    const WindowDc source(window);
    return source && BitBlt(dc_.get(), 0, 0, width_, height_, source.get(), 0, 0, SRCCOPY) != FALSE;
}

}  // namespace platform::testing
