#include "preview_pane.h"

#include "drawing/preview.h"
#include "drawing/stream_source.h"
#include "platform/module.h"
#include "platform/result.h"
#include "platform/window_class.h"
#include "drawing/preview_plan.h"

namespace {

// Space between a row's label and its value, and above and below each row.
constexpr int kLabelGap = 6;
constexpr int kRowPadding = 2;

constexpr UINT kValueFormat = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
constexpr UINT kLabelFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// The pane's window class, "Tessary:Pane:" and the module's load address.
platform::ModuleWindowClass pane_class(L"Tessary:Pane:", CS_HREDRAW | CS_VREDRAW, 0);

int width_of(const RECT& rect) {
    return rect.right - rect.left;
}

int height_of(const RECT& rect) {
    return rect.bottom - rect.top;
}

}  // namespace

PaneVisuals PaneVisuals::system_defaults() {
    PaneVisuals visuals;
    visuals.background = GetSysColor(COLOR_WINDOW);
    visuals.text = GetSysColor(COLOR_WINDOWTEXT);
    return visuals;
}

PreviewPane::~PreviewPane() {
    if (window_) {
        // Detached first: nothing of the pane is called while the window goes.
        const HWND window = window_;
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        pane_class.destroy_window(window);
    }
    release_fonts();
}

HRESULT PreviewPane::load(IStream* stream) {
    picture_.reset();
    rows_.clear();
    if (!stream) {
        return TRACED(E_INVALIDARG);
    }
    // One source for both reads: a stream that cannot seek is copied once and read twice.
    drawing::StreamSource source(stream);
    DrawingTexts texts;
    RETURN_IF_FAILED(texts.read(source));
    RETURN_IF_FAILED(rows_.build(texts));
    if (source.seek_to(0)) {
        // Nothing when the drawing has no preview, or its block cannot be read (or kept) whole.
        picture_ = drawing::read_preview_bitmap(source);
    }
    return S_OK;
}

HRESULT PreviewPane::create_window(HWND parent, const RECT& rect) {
    if (window_) {
        return TRACED(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    }
    // The window procedure keeps the pane's address from WM_NCCREATE on.
    const HWND created =
        pane_class.create_window(platform::module().instance(), &PreviewPane::window_procedure, 0,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent, this);
    if (!created) {
        return TRACED(platform::hresult_from_last_error());
    }
    window_ = created;
    return S_OK;
}

void PreviewPane::set_parent(HWND parent, const RECT& rect) {
    if (window_ && GetParent(window_) != parent) {
        SetParent(window_, parent);
    }
    set_rect(rect);
}

void PreviewPane::set_rect(const RECT& rect) {
    if (!window_) {
        return;
    }
    SetWindowPos(window_, nullptr, rect.left, rect.top, width_of(rect), height_of(rect),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
}

void PreviewPane::set_visuals(const PaneVisuals& visuals) {
    background_ = visuals.background;
    text_ = visuals.text;
    release_fonts();
    LOGFONTW font = visuals.font;
    if (visuals.has_font || SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) {
        font_ = CreateFontIndirectW(&font);
        font.lfWeight = FW_BOLD;
        label_font_ = CreateFontIndirectW(&font);
    }
    if (window_) {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PreviewPane::release_fonts() {
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
    if (label_font_) {
        DeleteObject(label_font_);
        label_font_ = nullptr;
    }
}

LRESULT CALLBACK PreviewPane::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    const auto* pane =
        reinterpret_cast<const PreviewPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!pane) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    switch (message) {
        case WM_ERASEBKGND:
            // The paint covers every pixel.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint_info;
            const HDC dc = BeginPaint(window, &paint_info);
            if (dc) {
                RECT client;
                GetClientRect(window, &client);
                pane->paint(dc, client);
                EndPaint(window, &paint_info);
            }
            return 0;
        }
        case WM_PRINTCLIENT: {
            RECT client;
            GetClientRect(window, &client);
            pane->paint(reinterpret_cast<HDC>(wparam), client);
            return 0;
        }
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void PreviewPane::paint(HDC target, const RECT& client) const {
    // Drawn off screen first where the system grants the bitmap, so a resize never flickers.
    HDC dc = target;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap =
        memory ? CreateCompatibleBitmap(target, width_of(client), height_of(client)) : nullptr;
    HGDIOBJ previous_bitmap = nullptr;
    if (bitmap) {
        previous_bitmap = SelectObject(memory, bitmap);
        dc = memory;
    }

    const HBRUSH background = CreateSolidBrush(background_);
    if (background) {
        FillRect(dc, &client, background);
        DeleteObject(background);
    }
    RECT inner = client;
    InflateRect(&inner, -kMargin, -kMargin);
    if (width_of(inner) > 0 && height_of(inner) > 0) {
        const HGDIOBJ previous_font = SelectObject(
            dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
        int label_width = 0;
        const int rows_height = rows_.count() ? measure_rows(dc, inner, label_width) : 0;
        int rows_top = inner.top;
        if (picture_) {
            // The picture takes what the rows leave, but never less than half the pane.
            int box_height = height_of(inner);
            if (rows_.count()) {
                box_height -= rows_height + kMargin;
                if (box_height < height_of(inner) / 2) {
                    box_height = height_of(inner) / 2;
                }
            }
            const drawing::PreviewPlan plan = drawing::plan_preview(
                picture_->bytes.get(), picture_->size,
                drawing::PlanBounds{inner.left, inner.top, inner.right, inner.top + box_height});
            if (plan.draw) {
                // With rows below, the picture sits at the top so that they follow it closely.
                const int y = rows_.count() ? inner.top : plan.y;
                const bool shrunk =
                    plan.width < plan.source_width || plan.height < plan.source_height;
                SetStretchBltMode(dc, shrunk ? HALFTONE : COLORONCOLOR);
                SetBrushOrgEx(dc, 0, 0, nullptr);
                // The whole picture is the source, its height made positive: a top-down bitmap
                // handed over with its negative stored height would be mirrored away.
                const uint8_t* block = picture_->bytes.get();
                StretchDIBits(dc, plan.x, y, plan.width, plan.height, 0, 0, plan.source_width,
                              plan.source_height, block + plan.bits_offset,
                              reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS, SRCCOPY);
                rows_top = y + plan.height + kMargin;
            } else {
                // A block that is no bitmap drawable within its own bytes is not drawn.
                TRACED(platform::hresult_from_error(ERROR_INVALID_DATA));
            }
        }
        if (rows_.count()) {
            paint_rows(dc, inner, rows_top, label_width);
        }
        SelectObject(dc, previous_font);
    }

    if (bitmap) {
        BitBlt(target, 0, 0, width_of(client), height_of(client), memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous_bitmap);
        DeleteObject(bitmap);
    }
    if (memory) {
        DeleteDC(memory);
    }
}

int PreviewPane::measure_rows(HDC dc, const RECT& inner, int& label_width) const {
    const HGDIOBJ previous = label_font_ ? SelectObject(dc, label_font_) : nullptr;
    label_width = 0;
    for (int i = 0; i < rows_.count(); ++i) {
        RECT extent = {0, 0, 0, 0};
        DrawTextW(dc, rows_.row(i).label, -1, &extent,
                  (kLabelFormat & ~UINT{DT_END_ELLIPSIS}) | DT_CALCRECT);
        if (width_of(extent) > label_width) {
            label_width = width_of(extent);
        }
    }
    if (previous) {
        SelectObject(dc, previous);
    }
    label_width += kLabelGap;
    // The values keep at least half the width.
    if (label_width > width_of(inner) / 2) {
        label_width = width_of(inner) / 2;
    }
    int height = 0;
    for (int i = 0; i < rows_.count(); ++i) {
        RECT extent = {0, 0, width_of(inner) - label_width, 0};
        DrawTextW(dc, rows_.row(i).value.get(), -1, &extent, kValueFormat | DT_CALCRECT);
        height += height_of(extent) + 2 * kRowPadding;
    }
    return height;
}

void PreviewPane::paint_rows(HDC dc, const RECT& inner, int top, int label_width) const {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text_);
    const HRGN clip = CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom);
    if (clip) {
        SelectClipRgn(dc, clip);
    }
    int y = top;
    for (int i = 0; i < rows_.count() && y < inner.bottom; ++i) {
        const PreviewRow& row = rows_.row(i);
        RECT value = {inner.left + label_width, y + kRowPadding, inner.right, y + kRowPadding};
        DrawTextW(dc, row.value.get(), -1, &value, kValueFormat | DT_CALCRECT);
        value.right = inner.right;
        DrawTextW(dc, row.value.get(), -1, &value, kValueFormat);
        RECT label = {inner.left, y + kRowPadding, inner.left + label_width - kLabelGap,
                      value.bottom};
        const HGDIOBJ previous = label_font_ ? SelectObject(dc, label_font_) : nullptr;
        DrawTextW(dc, row.label, -1, &label, kLabelFormat);
        if (previous) {
            SelectObject(dc, previous);
        }
        y = value.bottom + kRowPadding;
    }
    if (clip) {
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }
}
