#include "stream_initialization.h"

#include "platform/trace.h"

STDMETHODIMP StreamInitialization::Initialize(IStream* stream, DWORD) {
    if (!stream) {
        return TRACED(E_INVALIDARG);
    }
    if (stream_) {
        return TRACED(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
    }
    stream_ = platform::ComPtr<IStream>(stream);
    const HRESULT hr = on_initialize();
    if (FAILED(hr)) {
        stream_.reset();
    }
    return hr;
}
