// Registry keys the modules open outside the registrar's walk of a script.
#pragma once

#include <windows.h>

#include "platform/handles.h"

namespace platform {

// Whom a registration is for. The machine's registration serves every user and needs an
// administrator; a user's registration lives in that user's own hive (HKEY_CURRENT_USER), which
// the user may always write, and serves that user alone: COM and the shell read
// HKEY_CURRENT_USER\Software\Classes before the machine's classes, so that it wins for them.
enum class RegistrationScope { kMachine, kUser };

// The root below which a script's HKLM blocks land: HKEY_LOCAL_MACHINE for the machine, and
// HKEY_CURRENT_USER for a user, where the shell reads its per-user lists (approved extensions,
// preview handlers) under the same paths.
inline HKEY scope_root(RegistrationScope scope) {
    return scope == RegistrationScope::kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The machine's own classes, HKEY_LOCAL_MACHINE\Software\Classes, opened with `access` in the
// module's own registry view (on 64-bit Windows a 32-bit module sees the 32-bit view, as it does
// through HKEY_CLASSES_ROOT). Per-machine registration is written and removed here, never through
// HKEY_CLASSES_ROOT: that key is a merged view, and a key the current user already has below
// HKEY_CURRENT_USER\Software\Classes takes a write into the user's own classes, where no other
// user of the machine finds it. With `create`, a missing key is created (a registry that an
// installer redirects to an empty key has none); without, it is reported missing.
HRESULT open_machine_classes(REGSAM access, bool create, RegKey& out);

// The classes of `scope`: the machine's as above, or the current user's own,
// HKEY_CURRENT_USER\Software\Classes (the per-user part of HKEY_CLASSES_ROOT), with `access`
// and `create` as for open_machine_classes.
HRESULT open_classes(RegistrationScope scope, REGSAM access, bool create, RegKey& out);

// Whether the viewer control Lumex is installed: whether "Lumex.Lumex\CLSID" opens for reading
// (KEY_READ) below HKEY_CLASSES_ROOT. The merged view is meant here: COM finds a control that is
// registered for the machine or for the current user alone. Only the key's presence counts: no
// value in it is read and the class it names is not followed. A key that is missing or refuses
// read access counts as absent; nothing is reported.
bool lumex_present();

}  // namespace platform
