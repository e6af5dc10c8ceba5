#include "tools/png/window_pixels.h"

#include "platform/gdi.h"

namespace png {

bool capture_window_rgb(HWND window, int width, int height, std::vector<uint8_t>& rgb) {
    BITMAPINFO info = platform::top_down_rgb32(width, height);
    void* bits = nullptr;
    const platform::GdiObject<HBITMAP> bitmap(
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const platform::MemoryDc memory(CreateCompatibleDC(nullptr));
    const platform::WindowDc source(window);
    bool copied = false;
    if (bitmap.get() && memory.get() && source) {
        const platform::SelectedObject selected(memory.get(), bitmap.get());
        copied = BitBlt(memory.get(), 0, 0, width, height, source.get(), 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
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
    return copied;
}

}  // namespace png
