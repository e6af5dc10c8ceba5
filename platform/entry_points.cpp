// The entry points of every module: DllMain and the five exports that the module's .def file
// names, all served from the module's descriptor (platform/module.h). Linked into each module as
// an object, so that this DllMain, not the runtime's empty default, is the one the module's
// startup code calls.
#include <windows.h>
#include <ole2.h>

#include "platform/module.h"
#include "platform/result.h"

using platform::module;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    return module().dll_main(instance, reason, reserved, platform::module_descriptor);
}

STDAPI DllCanUnloadNow() {
    return module().can_unload_now();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return module().get_class_object(clsid, iid, out);
}

namespace {

using platform::RegistrationScope;

// DllInstall's command line: "user" (regsvr32 /i:user, in any case) names the current user's
// own registration, no command line (or an empty one) the machine's, as DllRegisterServer
// makes; any other is refused.
HRESULT scope_of_command_line(const wchar_t* command_line, RegistrationScope& scope) {
    if (!command_line || command_line[0] == L'\0') {
        scope = RegistrationScope::kMachine;
        return S_OK;
    }
    static const wchar_t kUser[] = L"user";
    size_t i = 0;
    for (; kUser[i] != L'\0'; ++i) {
        const wchar_t c = command_line[i];
        RETURN_HR_IF(E_INVALIDARG, (c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != kUser[i]);
    }
    RETURN_HR_IF(E_INVALIDARG, command_line[i] != L'\0');
    scope = RegistrationScope::kUser;
    return S_OK;
}

}  // namespace

// Registration and unregistration run the descriptor's hooks around the module's own part.
STDAPI DllRegisterServer() {
    return module().register_server(RegistrationScope::kMachine);
}

STDAPI DllUnregisterServer() {
    return module().unregister_server(RegistrationScope::kMachine);
}

// regsvr32 /n /i:user registers for the current user alone, /n /u /i:user removes that
// registration: below HKEY_CURRENT_USER\Software\Classes and the user's own shell lists,
// leaving out what the machine's registration alone may hold (see run_script in
// platform/registrar.h).
STDAPI DllInstall(BOOL install, PCWSTR command_line) {
    RegistrationScope scope = RegistrationScope::kMachine;
    RETURN_IF_FAILED(scope_of_command_line(command_line, scope));
    return install ? module().register_server(scope) : module().unregister_server(scope);
}
