#include "platform/registry.h"

#include "platform/handles.h"

namespace platform {

bool classes_root_key_exists(const wchar_t* path) {
    RegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

}  // namespace platform
