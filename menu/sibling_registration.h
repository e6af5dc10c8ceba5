// Registration of the modules installed beside TessaryMenu.dll.
#pragma once

#include <windows.h>

#include "platform/registry.h"

enum class SiblingStep { kRegister, kUnregister };

// Loads "\probex.dll" and then "\kelinfo.dll" by full path from the install directory that the
// registration of `scope` names (read_install_directory), runs `step` once in each for that
// scope and unloads it: for the machine DllRegisterServer or DllUnregisterServer, for the
// current user DllInstall(TRUE or FALSE, L"user").
// E_NOTIMPL when the install directory is unknown, a module's path does not fit MAX_PATH, or a
// module or its entry point is missing;
// a module's nonzero result r ends the step as 0x80070000 | (r & 0xFFFF). Nothing is undone.
HRESULT run_sibling_entry_points(SiblingStep step, platform::RegistrationScope scope);
