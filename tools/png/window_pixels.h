// Windows only: the 32-bit pixel rows that the Windows tools draw and copy with GDI, and a
// window's pixels as RGB rows for the PNG writer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace png {

// The format of a 32-bit top-down DIB: rows from the top, each pixel 0x00RRGGBB.
BITMAPINFO top_down_rgb32(LONG width, LONG height);

// The `width` x `height` pixels at the top left of `window`'s client area, read through its
// device context (child windows paint into the same surface), as top-down RGB rows. False when
// they cannot be copied.
bool capture_window_rgb(HWND window, int width, int height, std::vector<uint8_t>& rgb);

}  // namespace png
