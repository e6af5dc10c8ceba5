// KelThumbnailProvider: the drawing's preview picture as the shell's thumbnail.
#pragma once

#include <windows.h>
#include <thumbcache.h>

#include "platform/object.h"
#include "stream_initialization.h"

class KelThumbnailProvider : public StreamInitialization, public IThumbnailProvider {
  public:
    static platform::InterfaceMap interfaces();

    // The largest side asked for: the shell's thumbnail cache keeps sizes up to 2560 pixels; a
    // request beyond this (64 MiB of pixels) is refused rather than allocated.
    static constexpr UINT kMaxSide = 4096;

    // The preview read through the initialisation stream as a 32-bit, top-down DIB section (the
    // caller owns it) of the picture's own proportions, WTSAT_RGB, every pixel opaque. The shell
    // draws the bitmap at cx or smaller, keeps its aspect, never enlarges it and frames what it
    // is given: a preview that fits in cx × cx comes at its own size, a larger one averaged down
    // until its longer side is cx; nothing pads it to a square.
    // E_INVALIDARG for cx 0 or above kMaxSide, E_UNEXPECTED before Initialize,
    // ERROR_INVALID_DATA as an HRESULT when the drawing holds no preview the control would draw
    // (the shell then shows its default icon), E_OUTOFMEMORY when the bitmap or the scaling
    // cannot be allocated.
    STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;
};
