#include "thumbnail_provider.h"

#include "drawing/picture.h"
#include "drawing/preview.h"
#include "drawing/stream_source.h"
#include "platform/gdi.h"
#include "platform/result.h"
#include "platform/trace.h"

namespace {

// The colour the preview control shows around its picture: its window class erases the
// background with the system's window colour. GetSysColor gives 0x00BBGGRR.
uint32_t background_pixel() {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    return drawing::kOpaque | uint32_t{GetRValue(window)} << 16 | uint32_t{GetGValue(window)} << 8 |
           GetBValue(window);
}

}  // namespace

platform::InterfaceMap KelThumbnailProvider::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelThumbnailProvider, IInitializeWithStream>(),
        platform::interface_entry<KelThumbnailProvider, IThumbnailProvider>(),
    };
    return platform::interface_map<KelThumbnailProvider>(entries);
}

STDMETHODIMP KelThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
    if (!bitmap || !alpha) {
        return TRACED(E_POINTER);
    }
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    if (cx == 0 || cx > kMaxSide) {
        return TRACED(E_INVALIDARG);
    }
    if (!stream()) {
        return TRACED(E_UNEXPECTED);
    }
    drawing::StreamSource source(stream());
    const std::optional<drawing::PreviewBitmap> preview = drawing::read_preview_bitmap(source);
    if (!preview) {
        return TRACED(platform::hresult_from_error(ERROR_INVALID_DATA));
    }
    const std::optional<drawing::PreviewPicture> picture =
        drawing::PreviewPicture::open(*preview, background_pixel());
    if (!picture) {
        return TRACED(platform::hresult_from_error(ERROR_INVALID_DATA));
    }

    BITMAPINFO info = platform::top_down_rgb32(static_cast<LONG>(cx), static_cast<LONG>(cx));
    void* bits = nullptr;
    platform::GdiObject<HBITMAP> dib(
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) {
        return TRACED(E_OUTOFMEMORY);
    }
    // 32-bit rows need no padding: the row stride is cx pixels.
    auto* const pixels = static_cast<uint32_t*>(bits);
    const size_t side = cx;
    const uint32_t background = background_pixel();
    for (size_t i = 0; i < side * side; ++i) {
        pixels[i] = background;
    }
    const drawing::PictureSize fitted = picture->fit({cx, cx});
    const size_t left = (side - fitted.width) / 2;
    const size_t top = (side - fitted.height) / 2;
    if (!picture->draw(fitted, pixels + top * side + left, side)) {
        return TRACED(E_OUTOFMEMORY);
    }
    *bitmap = dib.release();
    *alpha = WTSAT_RGB;
    return S_OK;
}
