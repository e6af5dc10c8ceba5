// The modules' registry view, and the look-ups they make outside their registration.
#pragma once

#include <windows.h>

namespace platform {

// The registry view of the module's own architecture, for every key a module opens or creates
// itself. On 64-bit Windows the 32-bit and 64-bit programs see HKEY_CLASSES_ROOT\CLSID and the
// other class keys in separate views; a module's keys belong in the view of the processes that
// can load it, the one its own process sees. Naming the view keeps them there whichever program
// calls. 32-bit Windows ignores the flag.
constexpr REGSAM kOwnRegistryView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

// Whether the viewer control Lumex is installed: whether "Lumex.Lumex\CLSID" opens for reading
// (KEY_READ, in the module's own view) below HKEY_CLASSES_ROOT. Only the key's presence counts: no
// value in it is read and the class it names is not followed. A key that is missing or refuses read
// access counts as absent; nothing is reported.
bool lumex_present();

}  // namespace platform
