// Registry look-ups the modules make outside their registration.
#pragma once

#include <windows.h>

namespace platform {

// Whether `path` opens for reading (KEY_READ) below HKEY_CLASSES_ROOT. Nothing in the key is read;
// a key that is missing or refuses read access counts as absent.
bool classes_root_key_exists(const wchar_t* path);

}  // namespace platform
