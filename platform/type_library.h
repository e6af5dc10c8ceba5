// Registration of a module's type library.
#pragma once

#include <windows.h>

namespace platform {

// Loads the library from the module's own file (resource TYPELIB 1), else from the same path
// with its extension replaced by ".tlb", and registers it under that path with the path's
// directory as help directory. Registration also enters the library's dual interfaces for the
// standard automation marshaller.
HRESULT register_type_library(HINSTANCE instance);

// Removes what register_type_library entered.
HRESULT unregister_type_library(HINSTANCE instance);

}  // namespace platform
