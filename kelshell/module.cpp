// kelshell.dll: the drawing's thumbnail provider, property handler and preview handler for the
// shell of Windows Vista and later.
#include <windows.h>
#include <shlobj.h>

#include "identifiers.h"
#include "platform/module.h"
#include "platform/object.h"
#include "preview_handler.h"
#include "property_handler.h"
#include "resource.h"
#include "thumbnail_provider.h"
#include "wow64.h"

namespace {

constexpr platform::ObjectMapEntry kObjectMap[] = {
    platform::object_entry<KelThumbnailProvider>(CLSID_KelThumbnailProvider,
                                                 IDR_THUMBNAIL_PROVIDER),
    platform::object_entry<KelPropertyHandler>(CLSID_KelPropertyHandler, IDR_PROPERTY_HANDLER),
    platform::object_entry<KelPreviewHandler>(CLSID_KelPreviewHandler, IDR_PREVIEW_HANDLER),
};

// The application id under which the system's preview host (prevhost.exe) runs preview
// handlers as a surrogate: one for DLLs of the system's own architecture, another for 32-bit
// DLLs on 64-bit Windows (x64 or ARM64), where a 32-bit process runs under WOW64. The preview
// handler's registration script names it as %PREVIEW_HOST_APPID%.
const wchar_t* preview_host_app_id() {
    static const wchar_t kNative[] = L"{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}";
    static const wchar_t kWow64[] = L"{534A1E02-D58F-44f0-B58B-36CBED287C7C}";
    return kelshell::process_runs_under_wow64() ? kWow64 : kNative;
}

// The shell caches which handlers a file type has: once the keys have changed it is told to
// read them again, as an installer does.
void tell_shell_associations_changed() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// The module's classes are registered: the schema follows, for the machine. When it fails (a
// schema refused in part included), the module's own keys go again, so that a failed
// registration leaves nothing behind. A user's registration has no schema: the property system
// reads the machine's schema list alone, and the property handler, which only it serves, is
// left out of the user's registration with it (MachineOnly in its script).
HRESULT after_register(platform::RegistrationScope scope) {
    if (scope == platform::RegistrationScope::kMachine) {
        const HRESULT hr = register_property_schema();
        if (FAILED(hr)) {
            platform::module().unregister_classes(scope);
            return hr;
        }
    }
    tell_shell_associations_changed();
    return S_OK;
}

HRESULT before_unregister(platform::RegistrationScope scope) {
    return scope == platform::RegistrationScope::kMachine ? unregister_property_schema() : S_OK;
}

HRESULT after_unregister(platform::RegistrationScope) {
    tell_shell_associations_changed();
    return S_OK;
}

}  // namespace

constexpr platform::ModuleDescriptor platform::module_descriptor = [] {
    platform::ModuleDescriptor module = platform::describe_module(kObjectMap);
    module.script_variable = {L"PREVIEW_HOST_APPID", &preview_host_app_id};
    module.after_register = &after_register;
    module.before_unregister = &before_unregister;
    module.after_unregister = &after_unregister;
    return module;
}();
