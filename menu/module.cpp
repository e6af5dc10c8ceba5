// TessaryMenu.dll: serves the folder context-menu handler Tessary_Menu and registers it, its
// type library and the two sibling modules of its install directory.
#include <windows.h>
#include <ole2.h>

#include "TessaryMenu.h"
#include "platform/module.h"
#include "platform/object.h"
#include "platform/result.h"
#include "resource.h"
#include "sibling_registration.h"
#include "tessary_menu.h"

namespace {

const platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<Tessary_Menu>(CLSID_Tessary_Menu, IDR_TESSARY_MENU),
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    return platform::module().dll_main(instance, reason, reserved, kObjectMap,
                                       LIBID_TESSARYMENULib);
}

STDAPI DllCanUnloadNow() {
    return platform::module().can_unload_now();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return platform::module().get_class_object(clsid, iid, out);
}

// The siblings are found through the class registration, so the module's own keys come first.
STDAPI DllRegisterServer() {
    RETURN_IF_FAILED(platform::module().register_server());
    return run_sibling_entry_points("DllRegisterServer");
}

// The siblings go while the class registration still names the install directory; a sibling's
// failure ends the sibling step but not the removal, which always succeeds.
STDAPI DllUnregisterServer() {
    run_sibling_entry_points("DllUnregisterServer");
    return platform::module().unregister_server(platform::TypeLibraryOnUnregister::kRemove);
}
