// The entry points of every module: DllMain and the four exports that the module's .def file
// names, all served from the module's descriptor (platform/module.h). Linked into each module as
// an object, so that this DllMain, not the runtime's empty default, is the one the module's
// startup code calls.
#include <windows.h>
#include <ole2.h>

#include "platform/module.h"
#include "platform/result.h"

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

// A module's additions run only once its own keys are written: they may read them.
STDAPI DllRegisterServer() {
    const HRESULT hr = module().register_server();
    RETURN_IF_FAILED(hr);
    return module_descriptor.after_register ? module_descriptor.after_register() : hr;
}

// A module's additions go first, while its own keys still stand, and its after-unregister hook
// last; their failure ends neither the removal nor its success.
STDAPI DllUnregisterServer() {
    if (module_descriptor.before_unregister) {
        const HRESULT ignored = module_descriptor.before_unregister();
        if (FAILED(ignored)) {
            TRACED(ignored);
        }
    }
    const HRESULT hr = module().unregister_server(module_descriptor.type_library_on_unregister);
    if (module_descriptor.after_unregister) {
        const HRESULT ignored = module_descriptor.after_unregister();
        if (FAILED(ignored)) {
            TRACED(ignored);
        }
    }
    return hr;
}
