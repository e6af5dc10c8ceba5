// KelPropertyHandler: the drawing's summary properties as the shell's read-only property store.
#pragma once

#include <windows.h>
#include <propsys.h>

#include "platform/object.h"
#include "stream_initialization.h"

class KelPropertyHandler : public StreamInitialization,
                           public IPropertyStore,
                           public IPropertyStoreCapabilities {
  public:
    static platform::InterfaceMap interfaces();

    STDMETHODIMP GetCount(DWORD* count) override;
    STDMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override;
    STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    // Read-only: STG_E_ACCESSDENIED.
    STDMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    STDMETHODIMP Commit() override;
    // S_FALSE: no property is writable.
    STDMETHODIMP IsPropertyWritable(REFPROPERTYKEY key) override;
};
