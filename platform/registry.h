// Registry look-ups the modules make outside their registration.
#pragma once

#include <windows.h>

namespace platform {

// Whether the viewer control Lumex is installed: whether "Lumex.Lumex\CLSID" opens for reading
// (KEY_READ) below HKEY_CLASSES_ROOT. Only the key's presence counts: no value in it is read and
// the class it names is not followed. A key that is missing or refuses read access counts as
// absent; nothing is reported.
bool lumex_present();

}  // namespace platform
