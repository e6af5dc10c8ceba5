// The preview handler hosted as the preview pane hosts it: a window of the host's, the handler's
// child window in it, captured and compared with the pictures the test drawings hold.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "drawing/picture.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/peer_process.h"
#include "drawing/testing/run_length_cases.h"
#include "drawing/testing/test_streams.h"
#include "identifiers.h"
#include "platform/testing/canvas.h"
#include "preview_pane.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using platform::ComPtr;
using platform::testing::Canvas;

constexpr int kWidth = 320;
constexpr int kHeight = 400;
constexpr int kMargin = PreviewPane::kMargin;
// WM_DPICHANGED and WM_DPICHANGED_AFTERPARENT, which the Vista-level headers leave out.
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kDpiChangedAfterParent = 0x02E3;

// The pane's colours and the picture's quadrants (0xRRGGBB), all distinct.
constexpr uint32_t kBackground = 0x102030;
constexpr uint32_t kText = 0xC010A0;
constexpr uint32_t kTopLeft = 0xFF0000;
constexpr uint32_t kTopRight = 0x00FF00;
constexpr uint32_t kBottomLeft = 0x0000FF;
constexpr uint32_t kBottomRight = 0xFFFF00;

COLORREF colorref(uint32_t rgb) {
    return RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// 16 x 8, twice as wide as high, one colour a quadrant; stored bottom-up, so row 0 is the
// picture's bottom row.
Bytes quadrant_picture() {
    DibBuilder dib(16, 8, 24);
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t x = 0; x < 16; ++x) {
            const bool top = row >= 4;
            const bool left = x < 8;
            dib.pixel(x, row,
                      top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight));
        }
    }
    return dib.bytes();
}

Block titled_block() {
    return Block().title("Ground floor plan").author("A. Builder").created(2460377.5).end();
}

void pump(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

// The box that the picture's colours cover in `canvas`; empty when none shows.
RECT picture_box(const Canvas& canvas) {
    RECT box = {canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const uint32_t pixel = canvas.pixel(x, y);
            if (pixel == kTopLeft || pixel == kTopRight || pixel == kBottomLeft ||
                pixel == kBottomRight) {
                box.left = x < box.left ? x : box.left;
                box.top = y < box.top ? y : box.top;
                box.right = x + 1 > box.right ? x + 1 : box.right;
                box.bottom = y + 1 > box.bottom ? y + 1 : box.bottom;
            }
        }
    }
    return box.right == 0 ? RECT{0, 0, 0, 0} : box;
}

// Pixels of exactly `colour` at or below row `from`.
int count_below(const Canvas& canvas, int from, uint32_t colour) {
    int count = 0;
    for (int y = from; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            count += canvas.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// Checks that the picture fills `box` with its aspect kept and its quadrants where they belong.
void expect_quadrants(const Canvas& canvas, const RECT& box) {
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    EXPECT_LE(std::abs(width - 2 * height), 2) << width << " x " << height;
    EXPECT_EQ(kTopLeft, canvas.pixel(box.left + width / 4, box.top + height / 4));
    EXPECT_EQ(kTopRight, canvas.pixel(box.left + 3 * width / 4, box.top + height / 4));
    EXPECT_EQ(kBottomLeft, canvas.pixel(box.left + width / 4, box.top + 3 * height / 4));
    EXPECT_EQ(kBottomRight, canvas.pixel(box.left + 3 * width / 4, box.top + 3 * height / 4));
}

// A comment of about 2000 characters: more rows than a 640 x 480 pane shows beside the
// picture.
std::string long_comment() {
    std::string comment;
    for (int i = 0; comment.size() < 2000; ++i) {
        comment += "Sheet " + std::to_string(i) + " shows the north wing and its stairs. ";
    }
    return comment;
}

Block long_block() {
    return Block()
        .title("Ground floor plan")
        .author("A. Builder")
        .comments(long_comment())
        .created(2460377.5)
        .end();
}

// The accessibility guidelines' contrast ratio of two colours (0xRRGGBB).
double contrast_ratio(uint32_t a, uint32_t b) {
    const auto luminance = [](uint32_t rgb) {
        const auto channel = [](uint32_t value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(rgb >> 16) + 0.7152 * channel((rgb >> 8) & 0xFF) +
               0.0722 * channel(rgb & 0xFF);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

// The rows of `canvas` below `from` that hold anything but `background`, as bands of
// consecutive rows [top, bottom).
std::vector<std::pair<int, int>> ink_bands(const Canvas& canvas, int from, uint32_t background) {
    std::vector<std::pair<int, int>> bands;
    bool inside = false;
    for (int y = from; y < canvas.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < canvas.width() && !ink; ++x) {
            ink = canvas.pixel(x, y) != background;
        }
        if (ink && !inside) {
            bands.emplace_back(y, y + 1);
        } else if (ink) {
            bands.back().second = y + 1;
        }
        inside = ink;
    }
    return bands;
}

HWND pane_of(IPreviewHandler* handler) {
    ComPtr<IOleWindow> window;
    HWND pane = nullptr;
    if (SUCCEEDED(ComPtr<IPreviewHandler>(handler).query(window))) {
        window->GetWindow(&pane);
    }
    return pane;
}

SCROLLINFO scroll_info(HWND pane) {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(pane, SB_VERT, &info)) {
        info = SCROLLINFO{};
    }
    return info;
}

// A key pressed in the pane, as the preview host's message loop offers it to the handler.
HRESULT press(IPreviewHandler* handler, HWND pane, WPARAM key) {
    MSG message = {};
    message.hwnd = pane;
    message.message = WM_KEYDOWN;
    message.wParam = key;
    message.lParam = 1;
    return handler->TranslateAccelerator(&message);
}

// The clipboard's Unicode text; empty when it has none.
std::wstring clipboard_text() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const auto* chars = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (chars) {
        text = chars;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void empty_clipboard() {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// The line height of the test's font, as the pane's rows and scroll steps use it.
int line_height_of_test_font() {
    LOGFONTW font = {};
    font.lfHeight = -16;
    font.lfWeight = FW_NORMAL;
    font.lfQuality = NONANTIALIASED_QUALITY;
    wcscpy(font.lfFaceName, L"Tahoma");
    const platform::GdiObject<HFONT> handle(CreateFontIndirectW(&font));
    const platform::MemoryDc dc(CreateCompatibleDC(nullptr));
    const platform::SelectedObject selected(dc.get(), handle.get());
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc.get(), &metrics);
    return metrics.tmHeight;
}

void CALLBACK close_menu(HWND, UINT, UINT_PTR, DWORD) {
    EndMenu();
}

// Sets the user's app mode (AppsUseLightTheme) for the test's life, and puts back what was there.
class AppMode {
  public:
    explicit AppMode(bool light) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof previous_;
        had_value_ =
            key_ && RegQueryValueExW(key_, kValue, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&previous_), &size) == ERROR_SUCCESS;
        const DWORD value = light ? 1 : 0;
        set_ = key_ &&
               RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value) == ERROR_SUCCESS;
    }
    ~AppMode() {
        if (!key_) {
            return;
        }
        if (had_value_) {
            RegSetValueExW(key_, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_),
                           sizeof previous_);
        } else {
            RegDeleteValueW(key_, kValue);
        }
        RegCloseKey(key_);
    }
    AppMode(const AppMode&) = delete;
    AppMode& operator=(const AppMode&) = delete;

    bool set() const { return set_; }

  private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr const wchar_t* kValue = L"AppsUseLightTheme";
    HKEY key_ = nullptr;
    DWORD previous_ = 1;
    bool had_value_ = false;
    bool set_ = false;
};

// IPreviewHandlerFrame as the preview host's site offers it: takes the keys the handler passes.
class CountingFrame : public IPreviewHandlerFrame {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPreviewHandlerFrame))) {
            *out = static_cast<IPreviewHandlerFrame*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP GetWindowContext(PREVIEWHANDLERFRAMEINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override {
        ++keys;
        return S_OK;
    }

    long refs = 1;
    int keys = 0;
};

class KelPreviewHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
        host_ = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host_);
    }
    void TearDown() override {
        if (host_) {
            DestroyWindow(host_);
        }
        CoUninitialize();
    }

    std::wstring write(const wchar_t* name, const DrawingBuilder& builder) {
        const std::wstring path = scratch_.file(name);
        EXPECT_TRUE(builder.write(path));
        return path;
    }

    // The handler for `path`, given the host's window, the test's colours and a font drawn
    // without smoothing (so that text pixels are exactly the text colour), then DoPreview.
    ComPtr<IPreviewHandler> show(const std::wstring& path) {
        return show_in(path, kWidth, kHeight, &visuals);
    }

    // The same in a host window and a pane of `width` x `height`, with the visuals that
    // `set_visuals` gives the handler.
    ComPtr<IPreviewHandler> show_in(const std::wstring& path, int width, int height,
                                    void (*set_visuals)(IPreviewHandler*)) {
        ComPtr<IPreviewHandler> handler;
        EXPECT_EQ(S_OK, module_.create_initialized(CLSID_KelPreviewHandler, path, handler));
        if (!handler) {
            return handler;
        }
        set_visuals(handler.get());
        SetWindowPos(host_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        const RECT pane = {0, 0, width, height};
        EXPECT_EQ(S_OK, handler->SetWindow(host_, &pane));
        EXPECT_EQ(S_OK, handler->DoPreview());
        return handler;
    }

    static void visuals(IPreviewHandler* handler) {
        colours(handler, kBackground, kText);
        font(handler);
    }

    static void colours(IPreviewHandler* handler, uint32_t background, uint32_t text) {
        ComPtr<IPreviewHandlerVisuals> visuals;
        ASSERT_EQ(S_OK, ComPtr<IPreviewHandler>(handler).query(visuals));
        EXPECT_EQ(S_OK, visuals->SetBackgroundColor(colorref(background)));
        EXPECT_EQ(S_OK, visuals->SetTextColor(colorref(text)));
    }

    // A font drawn without smoothing, so that text pixels are exactly the text colour.
    static void font(IPreviewHandler* handler) {
        ComPtr<IPreviewHandlerVisuals> visuals;
        ASSERT_EQ(S_OK, ComPtr<IPreviewHandler>(handler).query(visuals));
        LOGFONTW font = {};
        font.lfHeight = -16;
        font.lfWeight = FW_NORMAL;
        font.lfQuality = NONANTIALIASED_QUALITY;
        wcscpy(font.lfFaceName, L"Tahoma");
        EXPECT_EQ(S_OK, visuals->SetFont(&font));
    }

    bool capture(Canvas& canvas) {
        pump(host_);
        return canvas.copy_from(host_);
    }

    // drawing_peer's exit code for one change to a file: 0 when the change was made.
    static int another_program(const std::vector<std::string>& arguments) {
        drawing::fixtures::PeerProcess peer(arguments);
        return peer.started() ? peer.wait(std::chrono::seconds(60)) : -1;
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
    HWND host_ = nullptr;
};

TEST_F(KelPreviewHandlerTest, FitsThePictureToThePaneAndFollowsSetRect) {
    const std::wstring path = write(L"picture.kel", DrawingBuilder().preview(quadrant_picture()));
    ComPtr<IPreviewHandler> handler = show(path);
    ASSERT_TRUE(handler);

    Canvas canvas(kWidth, kHeight, kBackground);
    ASSERT_TRUE(capture(canvas));
    EXPECT_EQ(kBackground, canvas.pixel(1, 1));
    // Alone in the pane, the picture spans its width but for the margins and is centred.
    RECT box = picture_box(canvas);
    EXPECT_EQ(kMargin, box.left);
    EXPECT_EQ(kWidth - kMargin, box.right);
    EXPECT_LE(std::abs(box.top - (kHeight - box.bottom)), 1);
    expect_quadrants(canvas, box);

    const int narrow = 200;
    const RECT smaller = {0, 0, narrow, kHeight};
    ASSERT_EQ(S_OK, handler->SetRect(&smaller));
    Canvas resized(kWidth, kHeight, kBackground);
    ASSERT_TRUE(capture(resized));
    box = picture_box(resized);
    EXPECT_EQ(kMargin, box.left);
    EXPECT_EQ(narrow - kMargin, box.right);
    expect_quadrants(resized, box);

    ComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, handler.query(window));
    HWND pane = nullptr;
    ASSERT_EQ(S_OK, window->GetWindow(&pane));
    RECT placed;
    GetClientRect(pane, &placed);
    EXPECT_EQ(narrow, placed.right);
    EXPECT_EQ(kHeight, placed.bottom);
    EXPECT_EQ(S_OK, handler->Unload());
}

// The pane draws the picture as the thumbnail does: decoded and area-averaged to its place,
// every pixel the decoder's; the pixels a run-length picture's codes skip show the pane's
// background.
TEST_F(KelPreviewHandlerTest, DrawsThePicturesPixelsAsTheDecoderScalesThem) {
    DibBuilder fine(600, 300, 24);
    for (int32_t row = 0; row < 300; ++row) {
        for (int32_t x = 0; x < 600; ++x) {
            fine.pixel(x, row,
                       static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                           static_cast<uint32_t>((row * 13) & 0xFF) << 8 |
                           static_cast<uint32_t>((x ^ row) & 0xFF));
        }
    }
    std::vector<std::pair<std::string, Bytes>> pictures = {{"600 x 300, 24 bits", fine.bytes()}};
    for (const auto& c : drawing::fixtures::run_length_cases()) {
        pictures.emplace_back(c.name, c.block);
    }
    for (const auto& [name, bitmap] : pictures) {
        SCOPED_TRACE(name);
        ComPtr<IPreviewHandler> handler =
            show(write(L"pixels.kel", DrawingBuilder().preview(bitmap)));
        ASSERT_TRUE(handler);
        Canvas canvas(kWidth, kHeight, 0xFF00FF);
        ASSERT_TRUE(capture(canvas));

        const auto picture =
            drawing::PreviewPicture::open(bitmap.data(), bitmap.size(), kBackground);
        ASSERT_TRUE(picture);
        const drawing::PictureSize size =
            picture->fit({kWidth - 2 * kMargin, kHeight - 2 * kMargin});
        std::vector<uint32_t> expected(size.width * size.height);
        ASSERT_TRUE(picture->draw(size, expected.data(), size.width));
        // Alone in the pane, the picture is centred.
        const int left = (kWidth - static_cast<int>(size.width)) / 2;
        const int top = (kHeight - static_cast<int>(size.height)) / 2;
        int different = 0;
        for (uint32_t y = 0; y < size.height; ++y) {
            for (uint32_t x = 0; x < size.width; ++x) {
                different += canvas.pixel(left + static_cast<int>(x), top + static_cast<int>(y)) !=
                                     (expected[y * size.width + x] & 0xFFFFFFu)
                                 ? 1
                                 : 0;
            }
        }
        EXPECT_EQ(0, different) << size.width << " x " << size.height << " at " << left << ", "
                                << top;
        EXPECT_EQ(S_OK, handler->Unload());
    }
}

struct PaneCase {
    const char* name;
    Bytes drawing;
    bool picture;
    bool rows;
};

TEST_F(KelPreviewHandlerTest, ShowsWhatTheDrawingHoldsAndNothingElse) {
    const Bytes forged = drawing::fixtures::with_u32(quadrant_picture(), 4, 0x10000);
    const PaneCase cases[] = {
        {"picture and properties",
         DrawingBuilder().block(titled_block()).preview(quadrant_picture()).bytes(), true, true},
        {"properties, no preview", DrawingBuilder().block(titled_block()).bytes(), false, true},
        {"properties, forged bitmap",
         DrawingBuilder().block(titled_block()).preview(forged).bytes(), false, true},
        {"not a drawing", drawing::fixtures::bytes_of("This is a letter, not a drawing."), false,
         false},
        {"empty file", Bytes(), false, false},
    };
    for (const PaneCase& pane_case : cases) {
        SCOPED_TRACE(pane_case.name);
        const std::wstring path = scratch_.file(L"case.kel");
        ASSERT_TRUE(drawing::fixtures::write_file(path, pane_case.drawing));
        ComPtr<IPreviewHandler> handler = show(path);
        ASSERT_TRUE(handler);
        Canvas canvas(kWidth, kHeight, kBackground);
        ASSERT_TRUE(capture(canvas));
        const RECT box = picture_box(canvas);
        EXPECT_EQ(pane_case.picture, box.right > box.left);
        if (pane_case.picture) {
            expect_quadrants(canvas, box);
            // With rows to follow, the picture sits at the top, the rows under it.
            EXPECT_EQ(kMargin, box.top);
        }
        const int text_pixels = count_below(canvas, box.bottom, kText);
        EXPECT_EQ(pane_case.rows, text_pixels > 0) << text_pixels;
        if (!pane_case.rows && !pane_case.picture) {
            const RECT painted = canvas.painted();
            EXPECT_EQ(painted.right, painted.left) << "an empty pane";
        }
        EXPECT_EQ(S_OK, handler->Unload());
    }
}

// A host may hand over a stream that cannot seek: the pane reads it once for both its rows
// and its picture.
TEST_F(KelPreviewHandlerTest, ShowsPictureAndRowsFromAStreamThatCannotSeek) {
    const Bytes bytes = DrawingBuilder().block(titled_block()).preview(quadrant_picture()).bytes();
    drawing::fixtures::StreamFaults faults;
    faults.seek_fails = true;
    faults.longest_read = 7;
    drawing::fixtures::StreamPtr stream = drawing::fixtures::faulty_stream(
        drawing::fixtures::memory_stream(bytes.data(), bytes.size()), faults);
    ASSERT_TRUE(stream);
    ComPtr<IPreviewHandler> handler;
    ASSERT_EQ(S_OK, module_.create(CLSID_KelPreviewHandler, __uuidof(IPreviewHandler),
                                   reinterpret_cast<void**>(handler.put())));
    ComPtr<IInitializeWithStream> init;
    ASSERT_EQ(S_OK, handler.query(init));
    ASSERT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
    visuals(handler.get());
    const RECT pane = {0, 0, kWidth, kHeight};
    ASSERT_EQ(S_OK, handler->SetWindow(host_, &pane));
    ASSERT_EQ(S_OK, handler->DoPreview());

    Canvas canvas(kWidth, kHeight, kBackground);
    ASSERT_TRUE(capture(canvas));
    const RECT box = picture_box(canvas);
    ASSERT_GT(box.right, box.left);
    expect_quadrants(canvas, box);
    EXPECT_GT(count_below(canvas, box.bottom, kText), 0);
    EXPECT_EQ(S_OK, handler->Unload());
}

TEST_F(KelPreviewHandlerTest, UnloadReleasesTheStreamAndTheWindowAndAllowsAnotherDrawing) {
    const std::wstring first =
        write(L"first.kel", DrawingBuilder().block(titled_block()).preview(quadrant_picture()));
    ComPtr<IInitializeWithStream> init;
    ASSERT_EQ(S_OK, module_.create(CLSID_KelPreviewHandler, IID_IInitializeWithStream,
                                   reinterpret_cast<void**>(init.put())));
    ComPtr<IPreviewHandler> handler;
    ASSERT_EQ(S_OK, init.query(handler));
    ComPtr<IOleWindow> window;
    ASSERT_EQ(S_OK, init.query(window));

    HWND pane = reinterpret_cast<HWND>(1);
    EXPECT_EQ(E_FAIL, window->GetWindow(&pane));
    EXPECT_EQ(nullptr, pane);
    EXPECT_EQ(E_FAIL, handler->DoPreview()) << "no stream yet";

    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, open_shell_stream(first.c_str(), stream));
    ASSERT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
    EXPECT_EQ(E_FAIL, handler->DoPreview()) << "no window yet";
    const RECT rect = {0, 0, kWidth, kHeight};
    ASSERT_EQ(S_OK, handler->SetWindow(host_, &rect));
    ASSERT_EQ(S_OK, handler->DoPreview());
    ASSERT_EQ(S_OK, window->GetWindow(&pane));
    EXPECT_TRUE(IsChild(host_, pane));

    // A new host window takes the pane with it.
    const HWND other = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                       kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    ASSERT_EQ(S_OK, handler->SetWindow(other, &rect));
    EXPECT_TRUE(IsChild(other, pane));
    ASSERT_EQ(S_OK, handler->SetWindow(host_, &rect));
    EXPECT_TRUE(IsChild(host_, pane));
    DestroyWindow(other);

    EXPECT_EQ(S_OK, handler->SetFocus());
    HWND focus = nullptr;
    EXPECT_EQ(S_OK, handler->QueryFocus(&focus));
    EXPECT_EQ(pane, focus);
    EXPECT_EQ(E_INVALIDARG, handler->QueryFocus(nullptr));

    EXPECT_EQ(S_OK, handler->Unload());
    EXPECT_FALSE(IsWindow(pane));
    EXPECT_EQ(E_FAIL, window->GetWindow(&pane));
    EXPECT_EQ(S_FALSE, handler->SetFocus());
    // Only the test's own reference is left.
    stream.get()->AddRef();
    EXPECT_EQ(1u, stream.get()->Release());

    const std::wstring second = write(L"second.kel", DrawingBuilder().preview(quadrant_picture()));
    ComPtr<IStream> next;
    ASSERT_EQ(S_OK, open_shell_stream(second.c_str(), next));
    ASSERT_EQ(S_OK, init->Initialize(next.get(), STGM_READ));
    ASSERT_EQ(S_OK, handler->DoPreview());
    Canvas canvas(kWidth, kHeight, GetSysColor(COLOR_WINDOW));
    ASSERT_TRUE(capture(canvas));
    expect_quadrants(canvas, picture_box(canvas));
    EXPECT_EQ(S_OK, handler->Unload());
}

TEST_F(KelPreviewHandlerTest, PassesKeysToTheSitesFrame) {
    const std::wstring path = write(L"keys.kel", DrawingBuilder().preview(quadrant_picture()));
    ComPtr<IPreviewHandler> handler = show(path);
    ASSERT_TRUE(handler);
    MSG key = {};
    key.message = WM_KEYDOWN;
    key.wParam = VK_TAB;
    EXPECT_EQ(S_FALSE, handler->TranslateAccelerator(&key)) << "no site, no frame";

    CountingFrame frame;
    ComPtr<IObjectWithSite> with_site;
    ASSERT_EQ(S_OK, handler.query(with_site));
    ASSERT_EQ(S_OK, with_site->SetSite(&frame));
    EXPECT_EQ(S_OK, handler->TranslateAccelerator(&key));
    EXPECT_EQ(1, frame.keys);
    ComPtr<IUnknown> site;
    EXPECT_EQ(S_OK, with_site->GetSite(IID_IUnknown, reinterpret_cast<void**>(site.put())));
    EXPECT_EQ(static_cast<IUnknown*>(&frame), site.get());
    site.reset();

    ASSERT_EQ(S_OK, with_site->SetSite(nullptr));
    EXPECT_EQ(1, frame.refs) << "the site is let go";
    EXPECT_EQ(E_FAIL, with_site->GetSite(IID_IUnknown, reinterpret_cast<void**>(site.put())));
    EXPECT_EQ(S_OK, handler->Unload());
}

struct PaneSize {
    int width;
    int height;
};

TEST_F(KelPreviewHandlerTest, ScrollsRowsThatDoNotFitAndCopiesEveryRow) {
    const std::wstring path =
        write(L"long.kel", DrawingBuilder().block(long_block()).preview(quadrant_picture()));
    const int line = line_height_of_test_font();
    UINT wheel_lines = 3;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &wheel_lines, 0));
    const PaneSize sizes[] = {{640, 480}, {320, 200}};
    for (const PaneSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        ComPtr<IPreviewHandler> handler = show_in(path, size.width, size.height, &visuals);
        ASSERT_TRUE(handler);
        const HWND pane = pane_of(handler.get());
        ASSERT_TRUE(pane);
        RECT client;
        GetClientRect(pane, &client);
        EXPECT_LT(client.right, size.width) << "a scroll bar beside the rows";
        EXPECT_EQ(size.height, client.bottom);

        // The picture has yielded down to a third of the pane; the rows scroll beneath it.
        Canvas top(size.width, size.height, kBackground);
        ASSERT_TRUE(capture(top));
        const RECT box = picture_box(top);
        EXPECT_EQ(kMargin, box.top);
        EXPECT_EQ((size.height - 2 * kMargin) / 3, box.bottom - box.top);
        SCROLLINFO info = scroll_info(pane);
        EXPECT_EQ(0, info.nMin);
        EXPECT_EQ(static_cast<UINT>(size.height), info.nPage);
        ASSERT_GT(info.nMax + 1, static_cast<int>(info.nPage));
        const int last = info.nMax + 1 - static_cast<int>(info.nPage);
        EXPECT_EQ(0, info.nPos);

        // One notch of the wheel towards the user scrolls the system's lines; Page Down a page.
        SendMessageW(pane, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
        EXPECT_EQ(std::min(last, static_cast<int>(wheel_lines) * line), scroll_info(pane).nPos);
        EXPECT_EQ(S_OK, press(handler.get(), pane, VK_HOME));
        EXPECT_EQ(0, scroll_info(pane).nPos);
        EXPECT_EQ(S_OK, press(handler.get(), pane, VK_NEXT));
        const int page_down = std::min(last, size.height);
        EXPECT_EQ(page_down, scroll_info(pane).nPos);
        EXPECT_EQ(S_OK, press(handler.get(), pane, VK_DOWN));
        const int line_down = std::min(last, page_down + line);
        EXPECT_EQ(line_down, scroll_info(pane).nPos);
        EXPECT_EQ(S_OK, press(handler.get(), pane, VK_PRIOR));
        EXPECT_EQ(std::max(0, line_down - size.height), scroll_info(pane).nPos);

        // At the end, the last row ("Created") stands whole above the bottom margin.
        EXPECT_EQ(S_OK, press(handler.get(), pane, VK_END));
        EXPECT_EQ(last, scroll_info(pane).nPos);
        Canvas end(client.right, size.height, kBackground);
        ASSERT_TRUE(capture(end));
        EXPECT_EQ(0, picture_box(end).right) << "the picture scrolled away";
        const std::vector<std::pair<int, int>> bands = ink_bands(end, 0, kBackground);
        ASSERT_FALSE(bands.empty());
        EXPECT_LE(bands.back().second, size.height - kMargin);
        EXPECT_GE(bands.back().second, size.height - kMargin - line - 4);

        // Ctrl+C and the context menu's Copy each put every row on the clipboard.
        // The comment's last blank is trimmed, as every text is.
        const std::string comment = long_comment();
        const std::wstring expected_start =
            L"Title: Ground floor plan\r\nAuthor: A. Builder\r\nComments: " +
            std::wstring(comment.begin(), comment.end() - 1) + L"\r\nCreated: ";
        empty_clipboard();
        BYTE keys[256] = {};
        ASSERT_TRUE(GetKeyboardState(keys));
        BYTE pressed[256];
        std::copy(keys, keys + 256, pressed);
        pressed[VK_CONTROL] = 0x80;
        ASSERT_TRUE(SetKeyboardState(pressed));
        EXPECT_EQ(S_OK, press(handler.get(), pane, 'C'));
        SetKeyboardState(keys);
        std::wstring copied = clipboard_text();
        EXPECT_EQ(expected_start, copied.substr(0, expected_start.size()));
        size_t lines = 0;
        for (size_t at = copied.find(L"\r\n"); at != std::wstring::npos;
             at = copied.find(L"\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(4u, lines) << "one line a row, each ended";
        EXPECT_EQ(L"\r\n", copied.substr(copied.size() - 2));

        empty_clipboard();
        // The menu's own loop takes the keys queued before it opens: the first item, chosen.
        PostMessageW(pane, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(pane, WM_KEYDOWN, VK_RETURN, 1);
        // A menu that never takes them is closed, so that the test cannot hang.
        const UINT_PTR guard = SetTimer(nullptr, 0, 5000, &close_menu);
        SendMessageW(pane, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane), -1);
        KillTimer(nullptr, guard);
        EXPECT_EQ(copied, clipboard_text());
        EXPECT_EQ(S_OK, handler->Unload());
    }
}

TEST_F(KelPreviewHandlerTest, MarginsLinesAndTheSystemFontFollowTheWindowsDpi) {
    const std::wstring path =
        write(L"dpi.kel", DrawingBuilder()
                              .block(Block().title("Plan").author("Builder").end())
                              .preview(quadrant_picture()));
    // The host's colours but not its font: the system's font, which the pane scales.
    ComPtr<IPreviewHandler> handler =
        show_in(path, kWidth, kHeight, [](IPreviewHandler* h) { colours(h, kBackground, kText); });
    ASSERT_TRUE(handler);
    const HWND pane = pane_of(handler.get());
    ASSERT_TRUE(pane);

    struct Metrics {
        RECT picture;
        int gap;    // from the picture to the first row's ink
        int pitch;  // from the first row's ink to the second's
    };
    const auto measure = [&](Metrics& metrics) {
        Canvas canvas(kWidth, kHeight, kBackground);
        ASSERT_TRUE(capture(canvas));
        metrics.picture = picture_box(canvas);
        const std::vector<std::pair<int, int>> bands =
            ink_bands(canvas, metrics.picture.bottom, kBackground);
        ASSERT_EQ(2u, bands.size()) << "a title and an author, one short line each";
        metrics.gap = bands[0].first - metrics.picture.bottom;
        metrics.pitch = bands[1].first - bands[0].first;
    };
    Metrics at_96;
    measure(at_96);
    EXPECT_EQ(kMargin, at_96.picture.left);
    EXPECT_EQ(kWidth - kMargin, at_96.picture.right);

    // The window moves to a monitor of 192 DPI.
    RECT suggested = {0, 0, kWidth, kHeight};
    SendMessageW(pane, kDpiChanged, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    Metrics at_192;
    measure(at_192);
    EXPECT_EQ(2 * kMargin, at_192.picture.left);
    EXPECT_EQ(kWidth - 2 * kMargin, at_192.picture.right);
    EXPECT_EQ(2 * kMargin, at_192.picture.top);
    EXPECT_NEAR(2 * at_96.gap, at_192.gap, 3);
    EXPECT_NEAR(2 * at_96.pitch, at_192.pitch, 3);

    // Back with its parent on the first monitor: the window's own DPI again.
    SendMessageW(pane, kDpiChangedAfterParent, 0, 0);
    Metrics again;
    measure(again);
    EXPECT_EQ(at_96.picture.left, again.picture.left);
    EXPECT_EQ(at_96.pitch, again.pitch);
    EXPECT_EQ(S_OK, handler->Unload());
}

struct ThemeCase {
    const char* name;
    bool light_app_mode;
    bool host_colours;
    bool dark;
};

TEST_F(KelPreviewHandlerTest, DarkVisualsAndTheDarkAppModeGiveADarkPaneWithReadableText) {
    const std::wstring path =
        write(L"theme.kel", DrawingBuilder().block(titled_block()).preview(quadrant_picture()));
    const ThemeCase cases[] = {
        {"the host's dark colours", true, true, true},
        {"no colours, dark app mode", false, false, true},
        {"no colours, light app mode", true, false, false},
    };
    for (const ThemeCase& theme : cases) {
        SCOPED_TRACE(theme.name);
        const AppMode mode(theme.light_app_mode);
        ASSERT_TRUE(mode.set());
        ComPtr<IPreviewHandler> handler = show_in(
            path, kWidth, kHeight,
            theme.host_colours ? [](IPreviewHandler* h) {
                colours(h, 0x202020, 0xE0E0E0);
                font(h);
            }
                               : &font);
        ASSERT_TRUE(handler);
        Canvas canvas(kWidth, kHeight, 0xFF00FF);
        ASSERT_TRUE(capture(canvas));
        const uint32_t background = canvas.pixel(1, 1);
        const RECT box = picture_box(canvas);
        std::set<uint32_t> text_colours;
        for (int y = box.bottom; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (canvas.pixel(x, y) != background) {
                    text_colours.insert(canvas.pixel(x, y));
                }
            }
        }
        ASSERT_EQ(1u, text_colours.size()) << "one text colour, unsmoothed";
        const uint32_t text = *text_colours.begin();
        if (theme.dark) {
            EXPECT_LT(contrast_ratio(background, 0x000000), 1.5) << std::hex << background;
        } else {
            const COLORREF window = GetSysColor(COLOR_WINDOW);
            EXPECT_EQ(static_cast<uint32_t>(GetRValue(window) << 16 | GetGValue(window) << 8 |
                                            GetBValue(window)),
                      background);
        }
        EXPECT_GE(contrast_ratio(background, text), 4.5) << std::hex << background << " " << text;
        EXPECT_EQ(S_OK, handler->Unload());
    }
}

// The pane reads the drawing in DoPreview and lets the stream go: while it shows the drawing,
// another program renames it, deletes it and saves a new one under its name; a DoPreview that
// follows without an Initialize shows the same drawing.
TEST_F(KelPreviewHandlerTest, ShowsADrawingThatAnotherProgramRenamesDeletesAndRewrites) {
    const std::wstring path =
        write(L"shown.kel", DrawingBuilder().block(titled_block()).preview(quadrant_picture()));
    const std::string narrow = std::filesystem::path(path).string();
    const std::string renamed = narrow + ".old";

    ComPtr<IPreviewHandler> handler;
    ASSERT_EQ(S_OK, module_.create(CLSID_KelPreviewHandler, __uuidof(IPreviewHandler),
                                   reinterpret_cast<void**>(handler.put())));
    ComPtr<IInitializeWithStream> init;
    ASSERT_EQ(S_OK, handler.query(init));
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, open_shell_stream(path.c_str(), stream));
        ASSERT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
        visuals(handler.get());
        const RECT rect = {0, 0, kWidth, kHeight};
        ASSERT_EQ(S_OK, handler->SetWindow(host_, &rect));
        // Held by the handler until DoPreview: the rename fails while the stream is open.
        EXPECT_NE(0, another_program({"rename", narrow, renamed}));
        ASSERT_EQ(S_OK, handler->DoPreview());
        stream.get()->AddRef();
        EXPECT_EQ(1u, stream.get()->Release()) << "only the test's own reference is left";
    }
    const auto shows_the_drawing = [&] {
        Canvas canvas(kWidth, kHeight, kBackground);
        ASSERT_TRUE(capture(canvas));
        const RECT box = picture_box(canvas);
        ASSERT_GT(box.right, box.left);
        expect_quadrants(canvas, box);
        EXPECT_GT(count_below(canvas, box.bottom, kText), 0);
    };

    EXPECT_EQ(0, another_program({"rename", narrow, renamed}));
    EXPECT_EQ(0, another_program({"delete", renamed}));
    ASSERT_TRUE(DrawingBuilder().block(Block().title("Another").end()).write(path));
    EXPECT_EQ(0, another_program({"rewrite", narrow}));
    shows_the_drawing();

    ASSERT_EQ(S_OK, handler->DoPreview()) << "again, without Initialize";
    shows_the_drawing();
    // Even in a new host window, where the first has gone with the pane in it.
    const HWND other =
        CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                        kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    DestroyWindow(host_);
    host_ = other;
    const RECT rect = {0, 0, kWidth, kHeight};
    ASSERT_EQ(S_OK, handler->SetWindow(host_, &rect));
    ASSERT_EQ(S_OK, handler->DoPreview());
    shows_the_drawing();

    EXPECT_EQ(S_OK, handler->Unload());
    EXPECT_EQ(E_FAIL, handler->DoPreview()) << "nothing to show after Unload";
}

}  // namespace
