#include "platform/object.h"

namespace platform {

HRESULT query_interface_table(void* object, const InterfaceMap& map, IUnknown* identity, REFIID iid,
                              void** out) {
    RETURN_HR_IF(E_POINTER, !out);
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        identity->AddRef();
        *out = identity;
        return S_OK;
    }
    for (size_t i = 0; i < map.count; ++i) {
        if (IsEqualIID(iid, *map.entries[i].iid)) {
            auto* found = static_cast<IUnknown*>(map.entries[i].cast(object));
            found->AddRef();
            *out = found;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

}  // namespace platform
