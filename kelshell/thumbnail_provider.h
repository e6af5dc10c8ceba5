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

    // A cx × cx, 32-bit, top-down DIB section (the caller owns it) holding the preview read
    // through the initialisation stream, fitted as the preview control fits it and centred on
    // the control's background, the window colour; WTSAT_RGB, every pixel opaque. E_INVALIDARG
    // for cx 0 or above kMaxSide, E_UNEXPECTED before Initialize, ERROR_INVALID_DATA as an
    // HRESULT when the drawing holds no preview the control would draw (the shell then shows
    // its default icon), E_OUTOFMEMORY when the bitmap or the scaling cannot be allocated.
    STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;
};
