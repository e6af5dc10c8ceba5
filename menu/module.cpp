// TessaryMenu.dll: serves the folder context-menu handler Tessary_Menu and registers it, its
// type library and the two sibling modules of its install directory.
#include <windows.h>
#include <ole2.h>

#include "TessaryMenu.h"
#include "platform/module.h"
#include "platform/object.h"
#include "resource.h"
#include "sibling_registration.h"
#include "tessary_menu.h"

namespace {

constexpr platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<Tessary_Menu>(CLSID_Tessary_Menu, IDR_TESSARY_MENU),
};

// The siblings are found through the class registration of the same scope, so the module's own
// keys come first; the siblings' result is the registration's.
HRESULT register_siblings(platform::RegistrationScope scope) {
    return run_sibling_entry_points(SiblingStep::kRegister, scope);
}

// The siblings go while the class registration still names the install directory; a sibling's
// failure ends the sibling step but not the removal, which always succeeds.
HRESULT unregister_siblings(platform::RegistrationScope scope) {
    return run_sibling_entry_points(SiblingStep::kUnregister, scope);
}

}  // namespace

// Unregistration removes the class keys and the type library with its interface keys.
constexpr platform::ModuleDescriptor platform::module_descriptor = [] {
    platform::ModuleDescriptor module = platform::describe_module(
        kObjectMap, LIBID_TESSARYMENULib, platform::TypeLibraryOnUnregister::kRemove);
    module.after_register = &register_siblings;
    module.before_unregister = &unregister_siblings;
    return module;
}();
