// Windows only: a window's pixels as RGB rows for the PNG writer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace png {

// The `width` x `height` pixels at the top left of `window`'s client area, read through its
// device context (child windows paint into the same surface), as top-down RGB rows. False when
// they cannot be copied.
bool capture_window_rgb(HWND window, int width, int height, std::vector<uint8_t>& rgb);

}  // namespace png
