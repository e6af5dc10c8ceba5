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

// Selects a GDI object into a device context for the guard's scope, and puts back what it
// replaced when the scope ends: a DC must hold its original objects when it is deleted or
// released. A null object selects nothing.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : dc_(dc), previous_(object ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() {
        if (previous_) {
            SelectObject(dc_, previous_);
        }
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A window's device context from GetDC, given back by ReleaseDC.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) {
            ReleaseDC(window_, dc_);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND window_;
    HDC dc_;
};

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
