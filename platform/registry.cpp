#include "platform/registry.h"

#include "platform/handles.h"

namespace platform {

bool lumex_present() {
    RegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
}

}  // namespace platform
