#include "platform/object_safety.h"

namespace platform {

STDMETHODIMP ObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) {
        return E_POINTER;
    }
    IUnknown* answered = nullptr;
    const HRESULT hr = QueryInterface(iid, reinterpret_cast<void**>(&answered));
    if (FAILED(hr)) {
        *supported = 0;
        *enabled = 0;
        return hr;
    }
    answered->Release();
    *supported = kSupportedOptions;
    *enabled = safety_options_;
    return hr;
}

STDMETHODIMP ObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
    IUnknown* answered = nullptr;
    if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&answered)))) {
        return E_NOINTERFACE;
    }
    answered->Release();
    if ((mask & ~kSupportedOptions) != 0) {
        return E_FAIL;
    }
    safety_options_ = (safety_options_ & ~mask) | (enabled & mask);
    return S_OK;
}

}  // namespace platform
