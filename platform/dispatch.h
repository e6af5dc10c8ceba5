// IDispatch for a dual interface, answered from the module's registered type library.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "platform/handles.h"
#include "platform/module.h"
#include "platform/result.h"

namespace platform {

// Derive a class from DualDispatch<IThing> instead of IThing; the type information is that of
// __uuidof(IThing). Late-bound calls fail with the library's loading error for as long as the
// library is not registered.
template <class DualInterface>
class DualDispatch : public DualInterface {
  public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        RETURN_HR_IF(E_POINTER, !count);
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        RETURN_HR_IF(E_POINTER, !out);
        *out = nullptr;
        RETURN_HR_IF(DISP_E_BADINDEX, index != 0);
        return module().type_info(__uuidof(DualInterface), out);
    }

    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                               DISPID* ids) override {
        RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(iid, IID_NULL));
        ComPtr<ITypeInfo> info;
        const HRESULT hr = module().type_info(__uuidof(DualInterface), info.put());
        if (FAILED(hr)) {
            return hr;
        }
        return info->GetIDsOfNames(names, count, ids);
    }

    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override {
        RETURN_HR_IF(DISP_E_UNKNOWNINTERFACE, !IsEqualIID(iid, IID_NULL));
        ComPtr<ITypeInfo> info;
        const HRESULT hr = module().type_info(__uuidof(DualInterface), info.put());
        if (FAILED(hr)) {
            return hr;
        }
        return info->Invoke(static_cast<DualInterface*>(this), id, flags, params, result, exception,
                            bad_argument);
    }
};

}  // namespace platform
