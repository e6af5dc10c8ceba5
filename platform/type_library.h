// Registration of a module's type library.
#pragma once

#include <windows.h>

#include "platform/registry.h"

namespace platform {

// Loads the library from the module's own file (resource TYPELIB 1), else from the same path
// with its extension replaced by ".tlb", and registers it under that path with the path's
// directory as help directory. Registration also enters the library's dual interfaces for the
// standard automation marshaller.
//
// The keys (TypeLib\{id}, Interface\{iid}) are oleaut32's to write, not the registrar's: it is
// the documented way to register a library, and from Windows Vista SP1 RegisterTypeLib writes
// the system's default, per-machine mapping unless the process has asked for per-user
// registration (OaEnablePerUserTLibRegistration), which no module does. Earlier systems write
// through HKEY_CLASSES_ROOT, which differs from the machine's classes only for a user who has
// registered this same library for themselves.
//
// For a user's registration, RegisterTypeLibForUser writes the same keys below the user's own
// classes. It is looked up at run time: the function is no export of every oleaut32 the modules
// load on (Windows XP), and where it is missing a user's registration fails with the look-up's
// error, as no per-user library can be registered there.
HRESULT register_type_library(HINSTANCE instance,
                              RegistrationScope scope = RegistrationScope::kMachine);

// Removes what register_type_library entered for `scope` (UnRegisterTypeLibForUser for a
// user's, looked up in the same way).
HRESULT unregister_type_library(HINSTANCE instance,
                                RegistrationScope scope = RegistrationScope::kMachine);

}  // namespace platform
