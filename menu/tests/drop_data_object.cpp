#include "drop_data_object.h"

#include <shlobj.h>

#include <cstring>

STDMETHODIMP DropDataObject::QueryInterface(REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP DropDataObject::QueryGetData(FORMATETC* format) {
    if (!format) {
        return E_POINTER;
    }
    return offer_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
}

STDMETHODIMP DropDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    ++requests_;
    if (!format || !medium) {
        return E_POINTER;
    }
    const HRESULT offered = QueryGetData(format);
    if (FAILED(offered)) {
        return offered;
    }
    // DROPFILES, then each name with its terminator, then one more terminator.
    const size_t unit = wide_ ? sizeof(wchar_t) : 1;
    size_t size = sizeof(DROPFILES) + unit;
    for (const std::string& path : paths_) {
        size += path.size() + 1;
    }
    for (const std::wstring& path : wide_paths_) {
        size += (path.size() + 1) * unit;
    }
    HGLOBAL memory = GlobalAlloc(GHND, size);
    if (!memory) {
        return E_OUTOFMEMORY;
    }
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = wide_ ? TRUE : FALSE;
    char* names = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
    for (const std::string& path : paths_) {
        memcpy(names, path.c_str(), path.size() + 1);
        names += path.size() + 1;
    }
    for (const std::wstring& path : wide_paths_) {
        memcpy(names, path.c_str(), (path.size() + 1) * unit);
        names += (path.size() + 1) * unit;
    }
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP DropDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    if (out) {
        out->ptd = nullptr;
    }
    return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP DropDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** out) {
    if (out) {
        *out = nullptr;
    }
    return E_NOTIMPL;
}
