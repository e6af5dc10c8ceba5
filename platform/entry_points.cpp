// The entry points of every module: DllMain and the four exports that the module's .def file
// names, all served from the module's descriptor (platform/module.h). Linked into each module as
// an object, so that this DllMain, not the runtime's empty default, is the one the module's
// startup code calls.
#include <windows.h>
#include <ole2.h>

#include "platform/module.h"

using platform::module;
using platform::module_descriptor;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    return module().dll_main(instance, reason, reserved, module_descriptor);
}

STDAPI DllCanUnloadNow() {
    return module().can_unload_now();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return module().get_class_object(clsid, iid, out);
}

// Registration and unregistration run the descriptor's hooks around the module's own part.
STDAPI DllRegisterServer() {
    return module().register_server();
}

STDAPI DllUnregisterServer() {
    return module().unregister_server();
}
