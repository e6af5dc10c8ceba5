// kelinfo.dll: serves KelProps and KelPreview, registers them and the type library.
#include <windows.h>
#include <ole2.h>

#include "kel_preview.h"
#include "kel_props.h"
#include "kelinfo.h"
#include "platform/module.h"
#include "platform/object.h"
#include "resource.h"

namespace {

// Class lookup, registration and unregistration walk the map in this order.
const platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<KelProps>(CLSID_KelProps, IDR_KELPROPS),
    platform::object_entry<KelPreview>(CLSID_KelPreview, IDR_KELPREVIEW),
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    return platform::module().dll_main(instance, reason, reserved, kObjectMap, LIBID_kelinfo);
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

// Only the class keys go; the type library and the interface keys it entered stay registered.
STDAPI DllUnregisterServer() {
    return platform::module().unregister_server(platform::TypeLibraryOnUnregister::kKeep);
}
