#include "thumbnail_provider.h"

#include "drawing/picture.h"
#include "drawing/preview.h"
#include "drawing/stream_source.h"
#include "platform/gdi.h"
#include "platform/result.h"

namespace {

// What the preview control shows where a run-length picture's codes draw nothing: its window
// class erases the background with the system's window colour. GetSysColor gives 0x00BBGGRR.
uint32_t background_pixel() {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    return uint32_t{GetRValue(window)} << 16 | uint32_t{GetGValue(window)} << 8 | GetBValue(window);
}

// The thumbnail's size for a picture of `own` asked for at `cx`: its own when both sides fit,
// for the shell never enlarges a bitmap; else the longer side becomes cx and the shorter is
// rounded to the nearest pixel, at least 1. (The control's fit truncates a single-precision
// scale and can leave the longer side at cx - 1, 255 x 191 for a 4:3 picture at 256, which the
// shell, never scaling up, would then show a pixel short.)
drawing::PictureSize thumbnail_size(drawing::PictureSize own, uint32_t cx) {
    const uint64_t longer = own.width > own.height ? own.width : own.height;
    if (longer <= cx) {
        return own;
    }
    const auto scaled = [&](uint32_t side) {
        const uint64_t value = (uint64_t{side} * cx + longer / 2) / longer;
        return static_cast<uint32_t>(value > 0 ? value : 1);
    };
    return {scaled(own.width), scaled(own.height)};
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
    RETURN_HR_IF(E_POINTER, !bitmap || !alpha);
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    RETURN_HR_IF(E_INVALIDARG, cx == 0 || cx > kMaxSide);
    RETURN_HR_IF(E_UNEXPECTED, !stream());
    drawing::StreamSource source(stream());
    const std::optional<drawing::PreviewBitmap> preview = drawing::read_preview_bitmap(source);
    RETURN_HR_IF(platform::hresult_from_error(ERROR_INVALID_DATA), !preview);
    const std::optional<drawing::PreviewPicture> picture =
        drawing::PreviewPicture::open(*preview, background_pixel());
    RETURN_HR_IF(platform::hresult_from_error(ERROR_INVALID_DATA), !picture);

    // The shell lays out, frames and shadows the bitmap it is given: nothing pads it to a
    // square.
    const drawing::PictureSize size = thumbnail_size({picture->width(), picture->height()}, cx);
    BITMAPINFO info =
        platform::top_down_rgb32(static_cast<LONG>(size.width), static_cast<LONG>(size.height));
    void* bits = nullptr;
    platform::GdiObject<HBITMAP> dib(
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    RETURN_HR_IF(E_OUTOFMEMORY, !dib || !bits);
    // 32-bit rows need no padding: the row stride is the width.
    RETURN_HR_IF(E_OUTOFMEMORY, !picture->draw(size, static_cast<uint32_t*>(bits), size.width));
    *bitmap = dib.release();
    *alpha = WTSAT_RGB;
    return S_OK;
}
