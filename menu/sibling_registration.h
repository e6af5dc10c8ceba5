// Registration of the modules installed beside TessaryMenu.dll.
#pragma once

#include <windows.h>

// Loads "\probex.dll" and then "\kelinfo.dll" by full path from the install directory, calls
// `entry_point` ("DllRegisterServer" or "DllUnregisterServer") once in each and unloads it.
// E_NOTIMPL when the install directory is unknown, a module's path does not fit MAX_PATH, or a
// module or its entry point is missing;
// a module's nonzero result r ends the step as 0x80070000 | (r & 0xFFFF). Nothing is undone.
HRESULT run_sibling_entry_points(const char* entry_point);
