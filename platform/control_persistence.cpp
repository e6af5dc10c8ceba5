// IPersistStreamInit: the property map's fields as 4-byte little-endian words after a version
// word, nothing else.
#include "platform/control.h"

#include "platform/result.h"

namespace platform {
namespace {

// Format version of the persisted stream; a stream written by a later version is refused.
constexpr DWORD kPersistedStreamVersion = 0x0300;

// Reads exactly `count` bytes; a stream that ends early is a failure.
HRESULT read_exact(IStream* stream, BYTE* buffer, ULONG count) {
    ULONG got = 0;
    RETURN_IF_FAILED(stream->Read(buffer, count, &got));
    return got == count ? S_OK : E_FAIL;
}

void put_u32le(BYTE* out, DWORD value) {
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
    out[2] = static_cast<BYTE>(value >> 16);
    out[3] = static_cast<BYTE>(value >> 24);
}

DWORD get_u32le(const BYTE* in) {
    return static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 |
           static_cast<DWORD>(in[2]) << 16 | static_cast<DWORD>(in[3]) << 24;
}

// The most fields a property map may hold: Load and Save keep the stream's words, the version
// word first, in fixed buffers.
constexpr size_t kMaxPersistedProperties = 8;

}  // namespace

LONG* Control::field(ControlField which) {
    return which == ControlField::kExtentWidth ? &extent_.cx : &extent_.cy;
}

STDMETHODIMP Control::GetClassID(CLSID* clsid) {
    RETURN_HR_IF(E_POINTER, !clsid);
    *clsid = *class_.clsid;
    return S_OK;
}

STDMETHODIMP Control::IsDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

STDMETHODIMP Control::Load(LPSTREAM stream) {
    RETURN_HR_IF(E_POINTER, !stream);
    RETURN_HR_IF(E_UNEXPECTED, class_.property_count > kMaxPersistedProperties);
    BYTE word[4];
    RETURN_IF_FAILED(read_exact(stream, word, 4));
    RETURN_HR_IF(E_FAIL, get_u32le(word) > kPersistedStreamVersion);
    // Read whole before anything changes, so that a short stream leaves the control as it was.
    LONG values[kMaxPersistedProperties] = {};
    for (size_t i = 0; i < class_.property_count; ++i) {
        RETURN_IF_FAILED(read_exact(stream, word, 4));
        values[i] = static_cast<LONG>(get_u32le(word));
    }
    for (size_t i = 0; i < class_.property_count; ++i) {
        *field(class_.properties[i]) = values[i];
    }
    dirty_ = false;
    return S_OK;
}

STDMETHODIMP Control::Save(LPSTREAM stream, BOOL clear_dirty) {
    RETURN_HR_IF(E_POINTER, !stream);
    RETURN_HR_IF(E_UNEXPECTED, class_.property_count > kMaxPersistedProperties);
    BYTE buffer[4 * (1 + kMaxPersistedProperties)];
    put_u32le(buffer, kPersistedStreamVersion);
    for (size_t i = 0; i < class_.property_count; ++i) {
        put_u32le(buffer + 4 * (i + 1), static_cast<DWORD>(*field(class_.properties[i])));
    }
    const auto size = static_cast<ULONG>(4 * (1 + class_.property_count));
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(buffer, size, &written));
    RETURN_HR_IF(STG_E_MEDIUMFULL, written != size);
    if (clear_dirty) {
        dirty_ = false;
    }
    return S_OK;
}

STDMETHODIMP Control::GetSizeMax(ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

STDMETHODIMP Control::InitNew() {
    return S_OK;
}

}  // namespace platform
