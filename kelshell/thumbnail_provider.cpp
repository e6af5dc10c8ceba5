#include "thumbnail_provider.h"

#include "platform/trace.h"

platform::InterfaceMap KelThumbnailProvider::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelThumbnailProvider, IInitializeWithStream>(),
        platform::interface_entry<KelThumbnailProvider, IThumbnailProvider>(),
    };
    return platform::interface_map<KelThumbnailProvider>(entries);
}

STDMETHODIMP KelThumbnailProvider::GetThumbnail(UINT, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
    if (!bitmap || !alpha) {
        return TRACED(E_POINTER);
    }
    *bitmap = nullptr;
    *alpha = WTSAT_UNKNOWN;
    return TRACED(E_NOTIMPL);
}
