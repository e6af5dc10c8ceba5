// KelPropertyHandler: the drawing's summary properties as the shell's read-only property store.
#pragma once

#include <windows.h>
#include <propsys.h>

#include "platform/object.h"
#include "property_keys.h"
#include "stream_initialization.h"

class KelPropertyHandler : public StreamInitialization,
                           public IPropertyStore,
                           public IPropertyStoreCapabilities {
  public:
    static platform::InterfaceMap interfaces();

    KelPropertyHandler();
    ~KelPropertyHandler() override;
    KelPropertyHandler(const KelPropertyHandler&) = delete;
    KelPropertyHandler& operator=(const KelPropertyHandler&) = delete;

    // The properties the drawing gives, in the order of kelshell::kDrawingProperties; an
    // absent field, a text that splits into no part and a date out of range are not listed.
    // Before Initialize the store is empty.
    STDMETHODIMP GetCount(DWORD* count) override;
    STDMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override;
    // A copy of the value; VT_EMPTY and S_OK for a key the store does not hold, as the shell
    // expects of a property that a file does not have.
    STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    // Read-only: STG_E_ACCESSDENIED.
    STDMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    STDMETHODIMP Commit() override;
    // S_FALSE: no property is writable.
    STDMETHODIMP IsPropertyWritable(REFPROPERTYKEY key) override;

  protected:
    // Reads the drawing's last property block once, through the stream. E_OUTOFMEMORY when a
    // value cannot be kept (the store stays empty then, and the shell shows no property).
    HRESULT on_initialize() override;

  private:
    void clear();

    // values_[i] belongs to kDrawingProperties[i]; VT_EMPTY when absent.
    PROPVARIANT values_[kelshell::kDrawingPropertyCount];
    // Indexes into values_ of the present values, in table order.
    DWORD present_[kelshell::kDrawingPropertyCount] = {};
    DWORD present_count_ = 0;
};

// The property schema kelshell.propdesc, installed beside the module, which names Tessary's own
// keys so that the shell shows them as columns. Registering it (DllRegisterServer) needs the
// rights to write the machine's property-schema list; unregistering it comes first in
// DllUnregisterServer. Failures as PSRegisterPropertySchema / PSUnregisterPropertySchema give
// them, or ERROR_FILENAME_EXCED_RANGE when the path would not fit MAX_PATH.
HRESULT register_property_schema();
HRESULT unregister_property_schema();
