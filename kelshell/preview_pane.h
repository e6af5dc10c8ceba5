// The preview handler's window: a child of the host's window that shows the drawing's preview
// picture fitted across the pane, and under it the drawing's properties, in the host's colours
// and font.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <optional>

#include "drawing/drawing.h"
#include "preview_rows.h"

// How the host wants the pane to look (IPreviewHandlerVisuals).
struct PaneVisuals {
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    // The host's font; without one the system's icon-title font, the shell's own.
    bool has_font = false;
    LOGFONTW font = {};

    // The window colours of the system, and no font of the host's.
    static PaneVisuals system_defaults();
};

class PreviewPane {
  public:
    // Empty space around the picture and the rows, and between them, in pixels.
    static constexpr int kMargin = 8;

    PreviewPane() = default;
    ~PreviewPane();
    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

    // Reads the preview picture and the properties of the drawing in `stream`, from its first
    // byte. S_OK with nothing to show for a stream that holds no drawing; E_OUTOFMEMORY when
    // what was read cannot be kept (nothing is held then).
    HRESULT load(IStream* stream);

    // Creates the window as a child of `parent` at `rect` (parent coordinates), shown. The
    // window class is registered once per module and unregistered when the module unloads.
    HRESULT create_window(HWND parent, const RECT& rect);
    HWND window() const { return window_; }

    // Moves the window into `parent` at `rect`; the pane is laid out afresh and repainted.
    void set_parent(HWND parent, const RECT& rect);
    void set_rect(const RECT& rect);
    // Takes the host's colours and font; the pane is repainted. A font the system cannot make
    // leaves the system's own.
    void set_visuals(const PaneVisuals& visuals);

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    // Paints the whole client area, `client` in size, into `dc`.
    void paint(HDC dc, const RECT& client) const;
    // Draws the rows from `top` down within `inner`, the labels `label_width` wide (as
    // measure_rows gave it).
    void paint_rows(HDC dc, const RECT& inner, int top, int label_width) const;
    // The height the rows take at the width of `inner`, and the width of the label column.
    int measure_rows(HDC dc, const RECT& inner, int& label_width) const;
    void release_fonts();

    HWND window_ = nullptr;
    std::optional<drawing::PreviewBitmap> picture_;
    PreviewRows rows_;
    COLORREF background_ = RGB(255, 255, 255);
    COLORREF text_ = RGB(0, 0, 0);
    // Owned fonts; null where the stock GUI font stands in.
    HFONT font_ = nullptr;
    HFONT label_font_ = nullptr;
};
