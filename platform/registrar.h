// Runs a registration script (see registry_script.h for its language) against the registry.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/registry.h"
#include "platform/registry_script.h"

namespace platform {

enum class ScriptMode { kRegister, kUnregister };

// A script that breaks the syntax; nothing has been written when this is returned.
inline constexpr HRESULT kMalformedScript =
    static_cast<HRESULT>(0x8007000Du);  // ERROR_INVALID_DATA

// HKCR blocks are written to and removed from the classes of `scope` (open_classes in
// platform/registry.h: HKLM\Software\Classes for the machine, HKCU\Software\Classes for the
// user), never through the merged HKEY_CLASSES_ROOT; HKLM blocks below scope_root(scope). A
// user's registration passes over whatever the script marks MachineOnly, in either mode. The
// whole script is read and checked before the registry is touched.
// Registration stops at the first failure and, before returning it, unregisters the root block that
// failed. Unregistration goes on past failures, leaves keys that still have subkeys, and returns
// the first failure; keys and values already gone count as removed.
HRESULT run_script(const wchar_t* script, size_t length, const Replacement* replacements,
                   size_t replacement_count, ScriptMode mode,
                   RegistrationScope scope = RegistrationScope::kMachine);

// The same for resource `id` of type "REGISTRY" in `instance`: ANSI text in the system code
// page, or UTF-16 when it starts with a byte-order mark.
HRESULT run_script_resource(HINSTANCE instance, UINT id, const Replacement* replacements,
                            size_t replacement_count, ScriptMode mode,
                            RegistrationScope scope = RegistrationScope::kMachine);

}  // namespace platform
