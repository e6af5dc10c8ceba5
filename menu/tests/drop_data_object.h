// Test support: a data object of the test's own that offers a selection as CF_HDROP, the way the
// shell hands a folder's selection to a context-menu handler.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

class DropDataObject final : public IDataObject {
  public:
    // The selected paths (ANSI); `offer` false makes every GetData fail.
    explicit DropDataObject(std::vector<std::string> paths, bool offer = true)
        : paths_(std::move(paths)), offer_(offer) {}
    // Wide names, as the shell hands them over; DragQueryFileA converts them to the ANSI code page.
    explicit DropDataObject(std::vector<std::wstring> paths)
        : wide_paths_(std::move(paths)), wide_(true), offer_(true) {}

    ULONG references() const { return refs_; }
    int requests() const { return requests_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    // The test owns the object: it lives on the stack and is never deleted here.
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* format) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** out) override;
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  private:
    std::vector<std::string> paths_;
    std::vector<std::wstring> wide_paths_;
    bool wide_ = false;
    bool offer_;
    ULONG refs_ = 1;
    int requests_ = 0;
};
