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

// Selects a GDI object (a bitmap, brush, font or pen) into a device context for the guard's
// scope, and puts back what it replaced when the scope ends: a DC must hold its original objects
// when it is deleted or released, and an object must be out of every DC before DeleteObject
// frees it, so the guard is declared after the object's owner and before its DC's use ends. A
// null object, or a select that fails, selects nothing and restores nothing. Not for regions,
// for which SelectObject answers the region's complexity, not what it replaced: see
// SelectedClipRegion. Move-only: the restore is owed once.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() { restore(); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    SelectedObject(SelectedObject&& other) noexcept : dc_(other.dc_), previous_(other.previous_) {
        other.previous_ = nullptr;
    }
    SelectedObject& operator=(SelectedObject&& other) noexcept {
        if (this != &other) {
            restore();
            dc_ = other.dc_;
            previous_ = other.previous_;
            other.previous_ = nullptr;
        }
        return *this;
    }

    // Whether the object is selected (and the old one owed back).
    explicit operator bool() const { return previous_ != nullptr; }

  private:
    void restore() {
        if (previous_) {
            SelectObject(dc_, previous_);
            previous_ = nullptr;
        }
    }

    HDC dc_;
    HGDIOBJ previous_;
};

// Limits drawing in a device context to `region` for the guard's scope (SelectClipRgn copies the
// region, so its owner may go at once), and leaves the DC without a clip region when the scope
// ends: for DCs that have none of their own, as a memory DC or BeginPaint's (whose update region
// is the system's, not the clip region). A null region clips nothing.
class SelectedClipRegion {
  public:
    SelectedClipRegion(HDC dc, HRGN region)
        : dc_(dc), selected_(dc && region && SelectClipRgn(dc, region) != ERROR) {}
    ~SelectedClipRegion() {
        if (selected_) {
            SelectClipRgn(dc_, nullptr);
        }
    }
    SelectedClipRegion(const SelectedClipRegion&) = delete;
    SelectedClipRegion& operator=(const SelectedClipRegion&) = delete;

  private:
    HDC dc_;
    bool selected_;
};

// The device context of one WM_PAINT, from BeginPaint, ended by EndPaint: each BeginPaint must
// be matched by an EndPaint, which also ends the update region's validation and shows the caret
// that BeginPaint hid.
class PaintDc {
  public:
    explicit PaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintDc() { EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;

    // Null when no display device context was available.
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND window_;
    PAINTSTRUCT paint_ = {};
    HDC dc_;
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
