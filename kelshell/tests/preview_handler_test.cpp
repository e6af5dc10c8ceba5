// The preview handler hosted as the preview pane hosts it: a window of the host's, the handler's
// child window in it, captured and compared with the pictures the test drawings hold.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "canvas.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/tests/test_streams.h"
#include "identifiers.h"
#include "preview_pane.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using platform::ComPtr;

constexpr int kWidth = 320;
constexpr int kHeight = 400;
constexpr int kMargin = PreviewPane::kMargin;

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
        ComPtr<IPreviewHandler> handler;
        EXPECT_EQ(S_OK, module_.create_initialized(CLSID_KelPreviewHandler, path, handler));
        if (!handler) {
            return handler;
        }
        visuals(handler.get());
        const RECT pane = {0, 0, kWidth, kHeight};
        EXPECT_EQ(S_OK, handler->SetWindow(host_, &pane));
        EXPECT_EQ(S_OK, handler->DoPreview());
        return handler;
    }

    static void visuals(IPreviewHandler* handler) {
        ComPtr<IPreviewHandlerVisuals> visuals;
        ASSERT_EQ(S_OK, ComPtr<IPreviewHandler>(handler).query(visuals));
        EXPECT_EQ(S_OK, visuals->SetBackgroundColor(colorref(kBackground)));
        EXPECT_EQ(S_OK, visuals->SetTextColor(colorref(kText)));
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

}  // namespace
