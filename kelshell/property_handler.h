// KelPropertyHandler: the drawing's summary properties as the shell's read-only property store.
//
// Registered with ThreadingModel Both: the search indexer creates it in its multithreaded
// apartment and may call it from any thread. Initialize reads the drawing once and releases the
// stream (the file stays free to rename, delete or save over); the store never changes after,
// so its readers need no lock.
#pragma once

#include <windows.h>
#include <propsys.h>

#include "platform/handles.h"
#include "platform/object.h"
#include "property_keys.h"
#include "stream_initialization.h"

class KelPropertyHandler : public StreamInitialization,
                           public IPropertyStore,
                           public IPropertyStoreCapabilities {
  public:
    static platform::InterfaceMap interfaces();

    KelPropertyHandler();
    KelPropertyHandler(const KelPropertyHandler&) = delete;
    KelPropertyHandler& operator=(const KelPropertyHandler&) = delete;

    // The properties the drawing gives, in the order of kelshell::kDrawingProperties; an
    // absent field, a text that splits into no part and a date out of range are not listed.
    // Before Initialize has succeeded (and while it runs on another thread) the store is empty.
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
    // Reads the drawing's last property block once, through the stream, which is released as
    // it returns. E_OUTOFMEMORY when a value cannot be kept (the store stays empty then, and
    // the shell shows no property). Initialize refuses write access: the store is read-only.
    HRESULT on_initialize() override;

  private:
    void clear();

    // values_[i] belongs to kDrawingProperties[i]; VT_EMPTY when absent.
    platform::PropVariant values_[kelshell::kDrawingPropertyCount];
    // Indexes into values_ of the present values, in table order.
    DWORD present_[kelshell::kDrawingPropertyCount] = {};
    DWORD present_count_ = 0;
};

// The property schema kelshell.propdesc, installed beside the module, which names Tessary's own
// keys so that the shell shows them as columns. Registering it (DllRegisterServer) needs the
// rights to write the machine's property-schema list; unregistering it comes first in
// DllUnregisterServer. The schema list is the system's, one for both registry views: only the
// build of the system's own architecture registers and unregisters it, and a 32-bit build
// under WOW64 does neither (S_OK). A schema registered only in part is undone and reported as
// schema_registration_result() says. Failures as PSRegisterPropertySchema /
// PSUnregisterPropertySchema give them, or ERROR_FILENAME_EXCED_RANGE when the path would not
// fit MAX_PATH.
HRESULT register_property_schema();
HRESULT unregister_property_schema();

// What PSRegisterPropertySchema's answer means for the module's registration. It answers
// INPLACE_S_TRUNCATED, a success code, when some of the schema's descriptions were refused
// (each reason goes to the application event log): then columns would go missing silently, so
// that, and any success but S_OK, is ERROR_INVALID_DATA as a failure. S_OK and failures pass.
inline HRESULT schema_registration_result(HRESULT registered) {
    if (SUCCEEDED(registered) && registered != S_OK) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return registered;
}
