// probex.dll: serves LxProbex, registers it and the type library.
#include <windows.h>
#include <ole2.h>

#include "lx_probex.h"
#include "platform/module.h"
#include "platform/object.h"
#include "probex.h"
#include "resource.h"

namespace {

const platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<LxProbex>(CLSID_LxProbex, IDR_LXPROBEX),
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    return platform::module().dll_main(instance, reason, reserved, kObjectMap, LIBID_PROBEXLib);
}

STDAPI DllCanUnloadNow() {
    return platform::module().can_unload_now();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return platform::module().get_class_object(clsid, iid, out);
}

STDAPI DllRegisterServer() {
    return platform::module().register_server();
}

// The class keys and the type library with its interface keys all go.
STDAPI DllUnregisterServer() {
    return platform::module().unregister_server(platform::TypeLibraryOnUnregister::kRemove);
}
