#include "platform/object_safety.h"

#include "platform/result.h"

namespace platform {

STDMETHODIMP ObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    RETURN_HR_IF(E_POINTER, !supported || !enabled);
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
    RETURN_HR_IF(E_FAIL, (mask & ~kSupportedOptions) != 0);
    safety_options_ = (safety_options_ & ~mask) | (enabled & mask);
    return S_OK;
}

}  // namespace platform
