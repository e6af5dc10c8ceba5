// KelThumbnailProvider: the drawing's preview picture as the shell's thumbnail.
#pragma once

#include <windows.h>
#include <thumbcache.h>

#include "platform/object.h"
#include "stream_initialization.h"

class KelThumbnailProvider : public StreamInitialization, public IThumbnailProvider {
  public:
    static platform::InterfaceMap interfaces();

    STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;
};
