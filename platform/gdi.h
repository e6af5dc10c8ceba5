// GDI objects that release themselves, and the one pixel format the product's own pictures use.
#pragma once

#include <windows.h>

#include "platform/handles.h"

namespace platform {

// A GDI object of type T (HBITMAP, HBRUSH, HFONT, HRGN or HGDIOBJ), released by DeleteObject.
template <class T>
struct GdiObjectTraits {
    using Value = T;
    static Value empty() { return nullptr; }
    static void close(Value value) { DeleteObject(value); }
};
template <class T>
using GdiObject = UniqueAny<GdiObjectTraits<T>>;

// A memory device context from CreateCompatibleDC, released by DeleteDC.
struct MemoryDcTraits {
    using Value = HDC;
    static Value empty() { return nullptr; }
    static void close(Value value) { DeleteDC(value); }
};
using MemoryDc = UniqueAny<MemoryDcTraits>;

// The format of a 32-bit top-down device-independent bitmap: rows from the top, unpadded, each
// pixel 0x00RRGGBB (in memory blue, green, red, unused).
inline BITMAPINFO top_down_rgb32(LONG width, LONG height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace platform
