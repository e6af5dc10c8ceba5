#include "lx_probex.h"

#include "platform/registry.h"
#include "platform/result.h"

platform::InterfaceMap LxProbex::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<LxProbex, ILxProbex>(),
        platform::interface_entry<LxProbex, IDispatch, ILxProbex>(),
        platform::interface_entry<LxProbex, IObjectSafety>(),
    };
    return platform::interface_map<LxProbex>(entries);
}

STDMETHODIMP LxProbex::IsLumexPresent(LONG* result) {
    RETURN_HR_IF(E_POINTER, !result);
    *result = platform::lumex_present() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP LxProbex::InstallTessary(BSTR) {
    return S_OK;
}
