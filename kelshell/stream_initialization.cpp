#include "stream_initialization.h"

#include "platform/result.h"

STDMETHODIMP StreamInitialization::Initialize(IStream* stream, DWORD mode) {
    RETURN_HR_IF(E_INVALIDARG, !stream);
    // The access bits: STGM_READ 0, STGM_WRITE 1, STGM_READWRITE 2.
    RETURN_HR_IF(STG_E_ACCESSDENIED,
                 (use_ & kRefusesWriteAccess) && (mode & (STGM_WRITE | STGM_READWRITE)) != 0);
    // The search indexer calls from the multithreaded apartment: one caller claims the handler.
    RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED),
                 InterlockedCompareExchange(&state_, kInitializing, kFresh) != kFresh);
    stream_ = platform::ComPtr<IStream>(stream);
    const HRESULT hr = on_initialize();
    if (FAILED(hr) || (use_ & kReleasesStreamAfterInitialize)) {
        stream_.reset();
    }
    // A full barrier: what on_initialize() wrote is visible before the state says so.
    InterlockedExchange(&state_, FAILED(hr) ? kFresh : kInitialized);
    return hr;
}

void StreamInitialization::release_stream() {
    stream_.reset();
    InterlockedExchange(&state_, kFresh);
}

bool StreamInitialization::initialized() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&state_), kFresh, kFresh) ==
           kInitialized;
}
