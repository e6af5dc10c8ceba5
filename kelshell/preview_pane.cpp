#include "preview_pane.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "drawing/preview.h"
#include "drawing/stream_source.h"
#include "platform/handles.h"
#include "platform/module.h"
#include "platform/result.h"
#include "platform/window_class.h"

namespace {

// The module's floor is Windows Vista, whose headers have no messages of per-monitor DPI: the
// top-level window's new DPI (Windows 8.1), and the child's notice after its parent's
// (Windows 10 1703).
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kDpiChangedAfterParent = 0x02E3;

// Space between a row's label and its value, and above and below each row, at 96 DPI.
constexpr int kLabelGap = 6;
constexpr int kRowPadding = 2;

// Values are measured and drawn with these same flags; if they differed, the computed heights
// would not fit the drawn text. DT_NOPREFIX shows an ampersand as it is instead of underlining the
// next letter.
constexpr UINT kValueFormat = DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
constexpr UINT kLabelFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// The palette of the dark app mode: Explorer's dark window background, and white text on it
// (a contrast of about 17:1).
constexpr COLORREF kDarkBackground = RGB(0x19, 0x19, 0x19);
constexpr COLORREF kDarkText = RGB(0xFF, 0xFF, 0xFF);
constexpr double kReadableContrast = 4.5;

// The context menu's only command.
constexpr UINT kCopyCommand = 1;

// Windows 10 1809, the first whose Explorer follows the dark app mode.
constexpr DWORD kAppModesBuild = 17763;

// The pane's window class, "Tessary:Pane:" and the module's load address.
platform::ModuleWindowClass pane_class(L"Tessary:Pane:", CS_HREDRAW | CS_VREDRAW, 0);

struct MenuTraits {
    using Value = HMENU;
    static Value empty() { return nullptr; }
    static void close(Value value) { DestroyMenu(value); }
};

int width_of(const RECT& rect) {
    return rect.right - rect.left;
}

int height_of(const RECT& rect) {
    return rect.bottom - rect.top;
}

// The DPI the window is shown at: GetDpiForWindow where the system has it (Windows 10 1607 on;
// looked up, so that the module still loads on older systems), else the logical pixels an inch
// of the window's DC. 96 when neither answers.
int window_dpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    const auto get_dpi = user ? reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(user, "GetDpiForWindow")))
                              : nullptr;
    int dpi = get_dpi ? static_cast<int>(get_dpi(window)) : 0;
    if (dpi <= 0) {
        const platform::WindowDc dc(window);
        dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    }
    return dpi > 0 ? dpi : 96;
}

// The DPI the system's metrics (the icon-title font among them) are given for.
int system_dpi() {
    const platform::WindowDc screen(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : 96;
}

bool high_contrast() {
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Whether the system's Explorer follows the app mode: Windows 10 1809 or later, as the kernel
// reports it (RtlGetVersion, which no application manifest shims).
bool system_has_app_modes() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!get_version || get_version(&version) != 0) {
        return false;
    }
    return version.dwMajorVersion > 10 ||
           (version.dwMajorVersion == 10 && version.dwBuildNumber >= kAppModesBuild);
}

// The user's app mode: dark when AppsUseLightTheme (a DWORD) is 0. Missing, of another type or
// size, or on a system without app modes: light.
bool apps_use_dark_mode() {
    if (!system_has_app_modes() || high_contrast()) {
        return false;
    }
    platform::RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD value = 1;
    DWORD size = sizeof value;
    return RegQueryValueExW(key.get(), L"AppsUseLightTheme", nullptr, &type,
                            reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value && value == 0;
}

// The relative luminance of a colour, and the contrast ratio of two, as the accessibility
// guidelines define them.
double channel_luminance(unsigned value) {
    const double c = value / 255.0;
    if (c <= 0.03928) {
        return c / 12.92;
    }
    // ((c + 0.055) / 1.055) ^ 2.4 as b^2 times the fifth root of b^2, found by Newton's method
    // from above (b^2 lies in (0.0016, 1]): no C library mathematics in the module.
    const double b = (c + 0.055) / 1.055;
    const double square = b * b;
    double root = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double fourth = root * root * root * root;
        root -= (fourth * root - square) / (5.0 * fourth);
    }
    return square * root;
}

double luminance(COLORREF colour) {
    return 0.2126 * channel_luminance(GetRValue(colour)) +
           0.7152 * channel_luminance(GetGValue(colour)) +
           0.0722 * channel_luminance(GetBValue(colour));
}

double contrast(COLORREF a, COLORREF b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

}  // namespace

PaneColours pane_colours(const PaneVisuals& visuals) {
    PaneColours colours;
    if (visuals.has_background && visuals.has_text) {
        colours.background = visuals.background;
        colours.text = visuals.text;
        return colours;
    }
    PaneColours system;
    if (apps_use_dark_mode()) {
        system.background = kDarkBackground;
        system.text = kDarkText;
    } else {
        system.background = GetSysColor(COLOR_WINDOW);
        system.text = GetSysColor(COLOR_WINDOWTEXT);
    }
    colours.background = visuals.has_background ? visuals.background : system.background;
    if (visuals.has_text) {
        colours.text = visuals.text;
    } else if (contrast(system.text, colours.background) >= kReadableContrast) {
        colours.text = system.text;
    } else {
        const COLORREF white = RGB(255, 255, 255);
        const COLORREF black = RGB(0, 0, 0);
        colours.text = contrast(white, colours.background) > contrast(black, colours.background)
                           ? white
                           : black;
    }
    return colours;
}

PreviewPane::~PreviewPane() {
    if (window_) {
        // Detached first: nothing of the pane is called while the window goes.
        const HWND window = window_;
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        pane_class.destroy_window(window);
    }
}

HRESULT PreviewPane::load(IStream* stream) {
    picture_view_.reset();
    picture_.reset();
    scaled_picture_.reset();
    rows_.clear();
    RETURN_HR_IF(E_INVALIDARG, !stream);
    // One source for both reads: a stream that cannot seek is copied once and read twice.
    drawing::StreamSource source(stream);
    DrawingTexts texts;
    RETURN_IF_FAILED(texts.read(source));
    RETURN_IF_FAILED(rows_.build(texts));
    if (source.seek_to(0)) {
        // Nothing when the drawing has no preview, or its block cannot be read (or kept) whole.
        picture_ = drawing::read_preview_bitmap(source);
    }
    open_picture();
    if (picture_ && !picture_view_) {
        // A block that is no bitmap the decoder draws within its own bytes is not drawn.
        TRACED(platform::hresult_from_error(ERROR_INVALID_DATA));
    }
    lay_out();
    return S_OK;
}

void PreviewPane::open_picture() {
    picture_view_.reset();
    scaled_picture_.reset();
    if (picture_) {
        // The pixels a run-length bitmap skips show the pane's background, as the control's
        // show its window's.
        const COLORREF background = colours_.background;
        picture_view_ = drawing::PreviewPicture::open(
            *picture_, uint32_t{GetRValue(background)} << 16 |
                           uint32_t{GetGValue(background)} << 8 | uint32_t{GetBValue(background)});
    }
}

HRESULT PreviewPane::create_window(HWND parent, const RECT& rect) {
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED), window_);
    // The window procedure keeps the pane's address from WM_NCCREATE on. The scroll bar shows
    // only while the document is taller than the pane (lay_out).
    const HWND created = pane_class.create_window(
        platform::module().instance(), &PreviewPane::window_procedure, 0,
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP, rect, parent, this);
    if (!created) {
        window_ = nullptr;
        return TRACED(platform::hresult_from_last_error());
    }
    window_ = created;
    scroll_ = 0;
    dpi_ = window_dpi(window_);
    make_fonts();
    lay_out();
    return S_OK;
}

void PreviewPane::set_parent(HWND parent, const RECT& rect) {
    // The parent changes before set_rect runs, because the rectangle is in the new parent's
    // coordinates.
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
    lay_out();
    InvalidateRect(window_, nullptr, FALSE);
}

void PreviewPane::set_visuals(const PaneVisuals& visuals) {
    visuals_ = visuals;
    const COLORREF background = colours_.background;
    colours_ = pane_colours(visuals_);
    if (colours_.background != background) {
        open_picture();
    }
    make_fonts();
    lay_out();
    if (window_) {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PreviewPane::set_dpi(int dpi) {
    if (dpi <= 0 || dpi == dpi_) {
        return;
    }
    dpi_ = dpi;
    make_fonts();
    lay_out();
    if (window_) {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void PreviewPane::make_fonts() {
    font_.reset();
    label_font_.reset();
    LOGFONTW font = visuals_.font;
    bool have_font = visuals_.has_font;
    if (!have_font) {
        // The system's font is given for the system's DPI; the pane's may differ (another
        // monitor's, or the window's own when the process is DPI-aware).
        have_font = SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0) ||
                    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) == sizeof font;
        if (have_font) {
            font.lfHeight = MulDiv(font.lfHeight, dpi_, system_dpi());
        }
    }
    if (have_font) {
        font_.reset(CreateFontIndirectW(&font));
        font.lfWeight = FW_BOLD;
        label_font_.reset(CreateFontIndirectW(&font));
    }
}

HFONT PreviewPane::text_font() const {
    return font_ ? font_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LRESULT CALLBACK PreviewPane::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* pane = static_cast<PreviewPane*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
        if (pane) {
            pane->window_ = window;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* pane = reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!pane || pane->window_ != window) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return pane->handle(message, wparam, lparam);
}

LRESULT PreviewPane::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND window = window_;
    switch (message) {
        case WM_ERASEBKGND:
            // The paint covers every pixel.
            return 1;
        case WM_PAINT: {
            const platform::PaintDc dc(window);
            if (dc) {
                RECT client;
                GetClientRect(window, &client);
                paint(dc.get(), client);
            }
            return 0;
        }
        case WM_PRINTCLIENT: {
            RECT client;
            GetClientRect(window, &client);
            paint(reinterpret_cast<HDC>(wparam), client);
            return 0;
        }
        case WM_SIZE:
            lay_out();
            return 0;
        case WM_GETDLGCODE:
            // In a dialog host, the arrow keys scroll the pane; Tab stays the host's.
            return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // A click gives the pane the focus, so that the wheel and the keys reach it.
            SetFocus(window);
            break;
        case WM_KEYDOWN: {
            MSG key = {};
            key.hwnd = window;
            key.message = message;
            key.wParam = wparam;
            key.lParam = lparam;
            if (handle_key(key)) {
                return 0;
            }
            break;
        }
        case WM_MOUSEWHEEL:
            if (layout_.content_height > layout_.height) {
                on_wheel(GET_WHEEL_DELTA_WPARAM(wparam));
                return 0;
            }
            // Nothing to scroll: the parent may scroll instead.
            break;
        case WM_VSCROLL:
            on_scroll_bar(LOWORD(wparam));
            return 0;
        case WM_CONTEXTMENU:
            // From a right click, and (through DefWindowProc) from Shift+F10 and the menu key.
            show_context_menu(lparam);
            return 0;
        case kDpiChanged:
            // The new DPI is in the high word; a child's place is the host's to set.
            set_dpi(HIWORD(wparam));
            return 0;
        case kDpiChangedAfterParent:
            set_dpi(window_dpi(window));
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool PreviewPane::handle_key(const MSG& message) {
    if (!window_ || message.hwnd != window_ || message.message != WM_KEYDOWN) {
        return false;
    }
    const int line = layout_.line_height > 0 ? layout_.line_height : scaled(16);
    const int page = layout_.height > line ? layout_.height : line;
    switch (message.wParam) {
        case VK_UP:
            scroll_by(-line);
            return true;
        case VK_DOWN:
            scroll_by(line);
            return true;
        case VK_PRIOR:
            scroll_by(-page);
            return true;
        case VK_NEXT:
            scroll_by(page);
            return true;
        case VK_HOME:
            scroll_to(0);
            return true;
        case VK_END:
            scroll_to(INT_MAX);
            return true;
        case 'C':
            if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
                copy_to_clipboard();
                return true;
            }
            return false;
        default:
            return false;
    }
}

void PreviewPane::lay_out() {
    if (!window_ || laying_out_) {
        return;
    }
    laying_out_ = true;
    RECT client;
    RECT outer;
    GetClientRect(window_, &client);
    GetWindowRect(window_, &outer);
    const platform::WindowDc dc(window_);
    if (!dc) {
        laying_out_ = false;
        return;
    }
    // Measured first without the scroll bar: the pane's whole width.
    Layout layout = measure(dc.get(), width_of(outer), height_of(client));
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (layout.content_height > layout.height) {
        info.nMax = layout.content_height - 1;
        info.nPage = static_cast<UINT>(layout.height);
        info.nPos = scroll_;
        // Showing the bar narrows the client area: the rows are measured again at its width.
        SetScrollInfo(window_, SB_VERT, &info, FALSE);
        GetClientRect(window_, &client);
        layout = measure(dc.get(), width_of(client), height_of(client));
        info.nMax = layout.content_height - 1;
        info.nPage = static_cast<UINT>(layout.height);
    }
    const int last =
        layout.content_height > layout.height ? layout.content_height - layout.height : 0;
    scroll_ = scroll_ < 0 ? 0 : (scroll_ > last ? last : scroll_);
    info.nPos = scroll_;
    // A range no taller than the page hides the bar.
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
    layout_ = layout;
    laying_out_ = false;
}

PreviewPane::Layout PreviewPane::measure(HDC dc, int width, int height) const {
    Layout layout;
    layout.width = width;
    layout.height = height;
    const int margin = scaled(kMargin);
    const int inner_width = width - 2 * margin;
    const int inner_height = height - 2 * margin;
    if (inner_width <= 0 || inner_height <= 0) {
        return layout;
    }
    const platform::SelectedObject font(dc, text_font());
    TEXTMETRICW metrics = {};
    layout.line_height = GetTextMetricsW(dc, &metrics) ? metrics.tmHeight : scaled(16);
    const int rows_height = rows_.count() ? measure_rows(dc, inner_width, layout.label_width) : 0;
    layout.rows_top = margin;
    if (picture_view_) {
        // The picture takes what the rows leave, but never less than a third of the pane: below
        // that the rows scroll.
        int box_height = inner_height;
        if (rows_.count()) {
            box_height -= rows_height + margin;
            if (box_height < inner_height / 3) {
                box_height = inner_height / 3;
            }
        }
        if (box_height < 1) {
            box_height = 1;
        }
        const drawing::PictureSize fitted = picture_view_->fit(
            {static_cast<uint32_t>(inner_width), static_cast<uint32_t>(box_height)});
        const int picture_width = static_cast<int>(fitted.width);
        const int picture_height = static_cast<int>(fitted.height);
        const int x = margin + (inner_width - picture_width) / 2;
        // With rows below, the picture sits at the top so that they follow it closely.
        const int y = rows_.count() ? margin : margin + (inner_height - picture_height) / 2;
        layout.picture = RECT{x, y, x + picture_width, y + picture_height};
        layout.rows_top = y + picture_height + margin;
    }
    if (rows_.count()) {
        layout.content_height = layout.rows_top + rows_height + margin;
    } else if (picture_view_) {
        layout.content_height = height;
    }
    return layout;
}

int PreviewPane::measure_rows(HDC dc, int width, int& label_width) const {
    label_width = 0;
    {
        const platform::SelectedObject bold(dc, label_font_.get());
        for (int i = 0; i < rows_.count(); ++i) {
            RECT extent = {0, 0, 0, 0};
            DrawTextW(dc, rows_.row(i).label, -1, &extent,
                      (kLabelFormat & ~UINT{DT_END_ELLIPSIS}) | DT_CALCRECT);
            if (width_of(extent) > label_width) {
                label_width = width_of(extent);
            }
        }
    }
    label_width += scaled(kLabelGap);
    // The values keep at least half the width.
    if (label_width > width / 2) {
        label_width = width / 2;
    }
    int height = 0;
    for (int i = 0; i < rows_.count(); ++i) {
        RECT extent = {0, 0, width - label_width, 0};
        DrawTextW(dc, rows_.row(i).value.get(), -1, &extent, kValueFormat | DT_CALCRECT);
        height += height_of(extent) + 2 * scaled(kRowPadding);
    }
    return height;
}

void PreviewPane::paint(HDC target, const RECT& client) {
    // Drawn off screen first where the system grants the bitmap, so a resize never flickers.
    const platform::MemoryDc memory(CreateCompatibleDC(target));
    const platform::GdiObject<HBITMAP> bitmap(
        memory ? CreateCompatibleBitmap(target, width_of(client), height_of(client)) : nullptr);
    const HDC dc = bitmap ? memory.get() : target;
    const platform::SelectedObject selected(memory.get(), bitmap.get());

    const platform::GdiObject<HBRUSH> background(CreateSolidBrush(colours_.background));
    if (background) {
        FillRect(dc, &client, background.get());
    }
    if (layout_.content_height > 0) {
        const platform::SelectedObject font(dc, text_font());
        paint_picture(dc, -scroll_);
        if (rows_.count()) {
            const int margin = scaled(kMargin);
            const RECT inner = {margin, 0, layout_.width - margin, height_of(client)};
            paint_rows(dc, inner, layout_.rows_top - scroll_);
        }
    }
    if (bitmap) {
        BitBlt(target, 0, 0, width_of(client), height_of(client), memory.get(), 0, 0, SRCCOPY);
    }
}

void PreviewPane::paint_picture(HDC dc, int offset) {
    const RECT& place = layout_.picture;
    if (!picture_view_ || width_of(place) <= 0 || height_of(place) <= 0) {
        return;
    }
    const drawing::PictureSize size = {static_cast<uint32_t>(width_of(place)),
                                       static_cast<uint32_t>(height_of(place))};
    if (!scaled_picture_ || size.width != scaled_size_.width ||
        size.height != scaled_size_.height) {
        // Decoded and averaged down (or repeated up) once for each size the pane shows it at,
        // as the thumbnail is: the same pixels.
        scaled_picture_.reset();
        const BITMAPINFO info = platform::top_down_rgb32(width_of(place), height_of(place));
        void* bits = nullptr;
        platform::GdiObject<HBITMAP> dib(
            CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!dib || !bits || !picture_view_->draw(size, static_cast<uint32_t*>(bits), size.width)) {
            TRACED(E_OUTOFMEMORY);
            return;
        }
        scaled_picture_ = std::move(dib);
        scaled_size_ = size;
    }
    const platform::MemoryDc source(CreateCompatibleDC(dc));
    if (!source) {
        return;
    }
    const platform::SelectedObject selected(source.get(), scaled_picture_.get());
    BitBlt(dc, place.left, place.top + offset, width_of(place), height_of(place), source.get(), 0,
           0, SRCCOPY);
}

void PreviewPane::paint_rows(HDC dc, const RECT& inner, int top) const {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours_.text);
    const platform::GdiObject<HRGN> region(
        CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom));
    const platform::SelectedClipRegion clip(dc, region.get());
    const int padding = scaled(kRowPadding);
    const int label_width = layout_.label_width;
    const int gap = scaled(kLabelGap);
    int y = top;
    for (int i = 0; i < rows_.count() && y < inner.bottom; ++i) {
        const PreviewRow& row = rows_.row(i);
        RECT value = {inner.left + label_width, y + padding, inner.right, y + padding};
        DrawTextW(dc, row.value.get(), -1, &value, kValueFormat | DT_CALCRECT);
        value.right = inner.right;
        if (value.bottom > inner.top) {
            DrawTextW(dc, row.value.get(), -1, &value, kValueFormat);
            RECT label = {inner.left, y + padding, inner.left + label_width - gap, value.bottom};
            const platform::SelectedObject bold(dc, label_font_.get());
            DrawTextW(dc, row.label, -1, &label, kLabelFormat);
        }
        y = value.bottom + padding;
    }
}

void PreviewPane::scroll_to(int position) {
    const int last =
        layout_.content_height > layout_.height ? layout_.content_height - layout_.height : 0;
    position = position < 0 ? 0 : (position > last ? last : position);
    if (position == scroll_ || !window_) {
        return;
    }
    scroll_ = position;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = scroll_;
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
    InvalidateRect(window_, nullptr, FALSE);
}

void PreviewPane::on_wheel(int delta) {
    // The user's setting: lines a notch (3 by default), or a page for WHEEL_PAGESCROLL.
    UINT lines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) {
        lines = 3;
    }
    if (lines == 0) {
        return;
    }
    const int line = layout_.line_height > 0 ? layout_.line_height : scaled(16);
    const long long step =
        lines == WHEEL_PAGESCROLL ? layout_.height : static_cast<long long>(lines) * line;
    // A notch is WHEEL_DELTA; finer wheels report parts of one, which add up.
    wheel_rest_ += static_cast<long long>(delta) * step;
    const long long pixels = wheel_rest_ / WHEEL_DELTA;
    wheel_rest_ -= pixels * WHEEL_DELTA;
    const long long limit = layout_.content_height;
    const long long bounded = pixels > limit ? limit : (pixels < -limit ? -limit : pixels);
    // A turn away from the user (a positive delta) scrolls up.
    scroll_by(static_cast<int>(-bounded));
}

void PreviewPane::on_scroll_bar(int request) {
    const int line = layout_.line_height > 0 ? layout_.line_height : scaled(16);
    switch (request) {
        case SB_LINEUP:
            scroll_by(-line);
            break;
        case SB_LINEDOWN:
            scroll_by(line);
            break;
        case SB_PAGEUP:
            scroll_by(-layout_.height);
            break;
        case SB_PAGEDOWN:
            scroll_by(layout_.height);
            break;
        case SB_TOP:
            scroll_to(0);
            break;
        case SB_BOTTOM:
            scroll_to(INT_MAX);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            SCROLLINFO info = {};
            info.cbSize = sizeof info;
            info.fMask = SIF_TRACKPOS;
            if (GetScrollInfo(window_, SB_VERT, &info)) {
                scroll_to(info.nTrackPos);
            }
            break;
        }
        default:
            break;
    }
}

void PreviewPane::show_context_menu(LPARAM where) {
    const platform::UniqueAny<MenuTraits> menu(CreatePopupMenu());
    if (!menu || !AppendMenuW(menu.get(), MF_STRING | (rows_.count() ? 0 : MF_GRAYED), kCopyCommand,
                              L"&Copy\tCtrl+C")) {
        return;
    }
    POINT at = {static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (where == -1) {
        // From the keyboard: at the pane's top left corner.
        at.x = scaled(kMargin);
        at.y = scaled(kMargin);
        ClientToScreen(window_, &at);
    }
    const UINT command =
        static_cast<UINT>(TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         at.x, at.y, 0, window_, nullptr));
    if (command == kCopyCommand) {
        copy_to_clipboard();
    }
}

std::unique_ptr<wchar_t[]> PreviewPane::properties_text() const {
    static const wchar_t kSeparator[] = L": ";
    static const wchar_t kLineEnd[] = L"\r\n";
    size_t length = 0;
    for (int i = 0; i < rows_.count(); ++i) {
        length += std::wcslen(rows_.row(i).label) + 2 + std::wcslen(rows_.row(i).value.get()) + 2;
    }
    if (length == 0) {
        return nullptr;
    }
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[length + 1]);
    if (!text) {
        return nullptr;
    }
    wchar_t* out = text.get();
    const auto append = [&out](const wchar_t* part) {
        const size_t count = std::wcslen(part);
        std::memcpy(out, part, count * sizeof(wchar_t));
        out += count;
    };
    for (int i = 0; i < rows_.count(); ++i) {
        append(rows_.row(i).label);
        append(kSeparator);
        append(rows_.row(i).value.get());
        append(kLineEnd);
    }
    *out = L'\0';
    return text;
}

void PreviewPane::copy_to_clipboard() const {
    const std::unique_ptr<wchar_t[]> text = properties_text();
    if (!text || !window_) {
        return;
    }
    const size_t bytes = (std::wcslen(text.get()) + 1) * sizeof(wchar_t);
    platform::GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    void* locked = memory ? GlobalLock(memory.get()) : nullptr;
    if (!locked) {
        return;
    }
    std::memcpy(locked, text.get(), bytes);
    GlobalUnlock(memory.get());
    if (!OpenClipboard(window_)) {
        return;
    }
    if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory.get())) {
        // The clipboard owns the memory from here on.
        memory.release();
    }
    CloseClipboard();
}
