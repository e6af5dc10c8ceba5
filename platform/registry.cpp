#include "platform/registry.h"

#include "platform/result.h"

namespace platform {

HRESULT open_classes(RegistrationScope scope, REGSAM access, bool create, RegKey& out) {
    static const wchar_t kClasses[] = L"Software\\Classes";
    const HKEY root = scope_root(scope);
    const LONG code = create ? RegCreateKeyExW(root, kClasses, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               access, nullptr, out.put(), nullptr)
                             : RegOpenKeyExW(root, kClasses, 0, access, out.put());
    return hresult_from_error(code);
}

HRESULT open_machine_classes(REGSAM access, bool create, RegKey& out) {
    return open_classes(RegistrationScope::kMachine, access, create, out);
}

bool lumex_present() {
    RegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
}

}  // namespace platform
