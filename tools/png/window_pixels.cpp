#include "tools/png/window_pixels.h"

namespace png {

BITMAPINFO top_down_rgb32(LONG width, LONG height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool capture_window_rgb(HWND window, int width, int height, std::vector<uint8_t>& rgb) {
    BITMAPINFO info = top_down_rgb32(width, height);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HDC source = GetDC(window);
    bool copied = false;
    if (bitmap && memory && source) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, previous);
    }
    if (copied) {
        const auto* pixels = static_cast<const uint32_t*>(bits);
        rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        for (size_t i = 0; i < rgb.size() / 3; ++i) {
            rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
        }
    }
    if (source) {
        ReleaseDC(window, source);
    }
    if (memory) {
        DeleteDC(memory);
    }
    if (bitmap) {
        DeleteObject(bitmap);
    }
    return copied;
}

}  // namespace png
