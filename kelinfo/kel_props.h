// KelProps: the summary properties of one drawing file, for scripts.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "drawing/drawing.h"
#include "kelinfo.h"
#include "platform/dispatch.h"
#include "platform/object.h"
#include "platform/object_safety.h"

class KelProps : public platform::DualDispatch<IKelProps>,
                 public platform::ObjectSafety,
                 public platform::SupportErrorInfo<IKelProps> {
  public:
    static platform::InterfaceMap interfaces();

    // Reads the drawing at `file_name`; a missing or unreadable file leaves every property
    // empty. Always S_OK.
    STDMETHODIMP Load(BSTR file_name) override;

    // Each getter succeeds; an absent text is a null BSTR. A null output pointer gives
    // E_POINTER.
    STDMETHODIMP get_Title(BSTR* value) override;
    STDMETHODIMP get_Subject(BSTR* value) override;
    STDMETHODIMP get_Author(BSTR* value) override;
    STDMETHODIMP get_Comments(BSTR* value) override;
    STDMETHODIMP get_Keywords(BSTR* value) override;
    STDMETHODIMP get_LastSavedBy(BSTR* value) override;
    STDMETHODIMP get_RevisionNumber(BSTR* value) override;
    STDMETHODIMP get_HyperlinkBase(BSTR* value) override;
    // Custom fields 0 to 9; any other index reads as absent.
    STDMETHODIMP get_Custom(LONG index, BSTR* value) override;
    // Minutes.
    STDMETHODIMP get_EditingTime(double* value) override;
    STDMETHODIMP get_Created(DATE* value) override;
    STDMETHODIMP get_LastUpdated(DATE* value) override;

  private:
    HRESULT text_property(int slot, BSTR* value) const;
    HRESULT date_property(int slot, DATE* value) const;

    drawing::PropertyTable properties_;
};
