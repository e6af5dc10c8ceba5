#include "property_handler.h"

#include "platform/trace.h"

platform::InterfaceMap KelPropertyHandler::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelPropertyHandler, IInitializeWithStream>(),
        platform::interface_entry<KelPropertyHandler, IPropertyStore>(),
        platform::interface_entry<KelPropertyHandler, IPropertyStoreCapabilities>(),
    };
    return platform::interface_map<KelPropertyHandler>(entries);
}

STDMETHODIMP KelPropertyHandler::GetCount(DWORD* count) {
    if (!count) {
        return TRACED(E_POINTER);
    }
    *count = 0;
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::GetAt(DWORD, PROPERTYKEY* key) {
    if (!key) {
        return TRACED(E_POINTER);
    }
    *key = PROPERTYKEY{};
    return TRACED(E_INVALIDARG);
}

STDMETHODIMP KelPropertyHandler::GetValue(REFPROPERTYKEY, PROPVARIANT* value) {
    if (!value) {
        return TRACED(E_POINTER);
    }
    PropVariantInit(value);
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::SetValue(REFPROPERTYKEY, REFPROPVARIANT) {
    return STG_E_ACCESSDENIED;
}

STDMETHODIMP KelPropertyHandler::Commit() {
    return STG_E_ACCESSDENIED;
}

STDMETHODIMP KelPropertyHandler::IsPropertyWritable(REFPROPERTYKEY) {
    return S_FALSE;
}
