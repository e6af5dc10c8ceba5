// The registration-script interpreter. A script names keys below HKEY_CLASSES_ROOT:
//
//   HKCR {                                root block; a script may hold several
//     NoRemove Name { ... }               never deleted on unregistration
//     ForceRemove 'Quoted Name' = s 'x'   subtree deleted before writing and on unregistration
//     Name = s 'default' { val Named = s 'text' }
//   }
//
// Names are bare words or single-quoted ('' inside quotes is one quote); values are strings.
// %NAME% is replaced by the value given for NAME before the script is read.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

enum class ScriptMode { kRegister, kUnregister };

struct Replacement {
    const wchar_t* name;
    const wchar_t* value;
};

// A script that breaks the syntax; nothing has been written when this is returned.
inline constexpr HRESULT kMalformedScript =
    static_cast<HRESULT>(0x8007000Du);  // ERROR_INVALID_DATA

// The whole script is read and checked before the registry is touched. Registration stops at
// the first failure and, before returning it, unregisters the root block that failed.
// Unregistration goes on past failures, leaves keys that still have subkeys, and returns the
// first failure; keys and values already gone count as removed.
HRESULT run_script(const wchar_t* script, size_t length, const Replacement* replacements,
                   size_t replacement_count, ScriptMode mode);

// The same for resource `id` of type "REGISTRY" in `instance`: ANSI text in the system code
// page, or UTF-16 when it starts with a byte-order mark.
HRESULT run_script_resource(HINSTANCE instance, UINT id, const Replacement* replacements,
                            size_t replacement_count, ScriptMode mode);

}  // namespace platform
