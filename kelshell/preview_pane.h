// The preview handler's window: a child of the host's window that shows the drawing's preview
// picture fitted across the pane, and under it the drawing's properties, in the host's colours
// and font. When the rows do not fit, the pane scrolls; it takes the keyboard focus, and copies
// the properties to the clipboard as text.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>
#include <optional>

#include "drawing/drawing.h"
#include "drawing/picture.h"
#include "platform/gdi.h"
#include "preview_rows.h"

// How the host wants the pane to look (IPreviewHandlerVisuals): each colour only where the host
// has set it.
struct PaneVisuals {
    bool has_background = false;
    COLORREF background = RGB(255, 255, 255);
    bool has_text = false;
    COLORREF text = RGB(0, 0, 0);
    // The host's font; without one the system's icon-title font, the shell's own.
    bool has_font = false;
    LOGFONTW font = {};
};

// The colours the pane paints with.
struct PaneColours {
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
};

// The host's colours where it sent them. Where it sent none, the system's: the dark palette
// when the user chose the dark app mode (Windows 10 1809 and later, and no high-contrast theme),
// else the window colours. A text colour the host left out is one that reads on the background
// (a contrast of at least 4.5:1).
PaneColours pane_colours(const PaneVisuals& visuals);

class PreviewPane {
  public:
    // Empty space around the picture and the rows, and between them, in pixels at 96 DPI.
    static constexpr int kMargin = 8;

    PreviewPane() = default;
    ~PreviewPane();
    PreviewPane(const PreviewPane&) = delete;
    PreviewPane& operator=(const PreviewPane&) = delete;

    // Reads the preview picture and the properties of the drawing in `stream`, from its first
    // byte; the pane keeps what it shows and needs the stream no more. S_OK with nothing to show
    // for a stream that holds no drawing; E_OUTOFMEMORY when what was read cannot be kept
    // (nothing is held then).
    HRESULT load(IStream* stream);

    // Creates the window as a child of `parent` at `rect` (parent coordinates), shown. The
    // window class is registered once per module and unregistered when the module unloads.
    HRESULT create_window(HWND parent, const RECT& rect);
    // The window, or null before create_window and once the window is gone (destroyed with
    // its parent, say).
    HWND window() const { return window_; }

    // Moves the window into `parent` at `rect`; the pane is laid out afresh and repainted.
    void set_parent(HWND parent, const RECT& rect);
    void set_rect(const RECT& rect);
    // Takes the host's colours and font; the pane is repainted. A font the system cannot make
    // leaves the system's own.
    void set_visuals(const PaneVisuals& visuals);

    // Handles a key the pane acts on: the arrow keys, Page Up and Down, Home and End scroll,
    // Ctrl+C copies. True when `message` was such a key for the pane's window; every other
    // message is the host's (false).
    bool handle_key(const MSG& message);

  private:
    // Where everything goes at the pane's current size, in pixels of the scrolled document
    // (its top at the top of the client area when the pane is not scrolled).
    struct Layout {
        int width = 0;
        int height = 0;
        int label_width = 0;
        int line_height = 0;
        RECT picture = {0, 0, 0, 0};
        int rows_top = 0;
        // The document's height: everything, its margins included.
        int content_height = 0;
    };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // Opens the picture read (on the pane's background) and forgets its scaled copy.
    void open_picture();

    // Lays the pane out for its client area and sets the scroll bar: shown when the document
    // is taller than the pane, the rows then measured at the narrower width it leaves.
    void lay_out();
    Layout measure(HDC dc, int width, int height) const;
    // The height the rows take at `width`, and the width of the label column.
    int measure_rows(HDC dc, int width, int& label_width) const;
    // Paints the whole client area, `client` in size, into `dc`.
    void paint(HDC dc, const RECT& client);
    void paint_picture(HDC dc, int top);
    void paint_rows(HDC dc, const RECT& inner, int top) const;

    // Scrolls to `position` (document pixels from the top, clamped to the range).
    void scroll_to(int position);
    void scroll_by(int pixels) { scroll_to(scroll_ + pixels); }
    void on_wheel(int delta);
    void on_scroll_bar(int request);
    // The context menu at `where` (screen coordinates; -1 from the keyboard), with "Copy".
    void show_context_menu(LPARAM where);
    // The properties as the clipboard takes them: one "label: value" line a row, each ended by
    // CR LF (a value's own line breaks stay). Null when there is no row or memory runs out.
    std::unique_ptr<wchar_t[]> properties_text() const;
    // Puts properties_text() on the clipboard as CF_UNICODETEXT; nothing when it cannot.
    void copy_to_clipboard() const;

    // Adopts `dpi` (96 is 100 %) for the window and remakes what depends on it.
    void set_dpi(int dpi);
    int scaled(int pixels_at_96) const { return MulDiv(pixels_at_96, dpi_, 96); }
    void make_fonts();
    HFONT text_font() const;

    HWND window_ = nullptr;
    std::optional<drawing::PreviewBitmap> picture_;
    // The picture as the decoder reads it (it borrows picture_'s bytes); none when the block is
    // no bitmap it can draw.
    std::optional<drawing::PreviewPicture> picture_view_;
    PreviewRows rows_;
    PaneVisuals visuals_;
    PaneColours colours_;
    int dpi_ = 96;
    // Owned fonts; null where the stock GUI font stands in.
    platform::GdiObject<HFONT> font_;
    platform::GdiObject<HFONT> label_font_;
    // The picture scaled to its place, kept from paint to paint while its size stays.
    platform::GdiObject<HBITMAP> scaled_picture_;
    drawing::PictureSize scaled_size_;

    Layout layout_;
    bool laying_out_ = false;
    int scroll_ = 0;
    // What the wheel has turned and not yet scrolled, in pixels times WHEEL_DELTA: wheels that
    // report parts of a notch add up.
    long long wheel_rest_ = 0;
};
