#include "platform/registry.h"

#include "platform/result.h"

namespace platform {

HRESULT open_machine_classes(REGSAM access, bool create, RegKey& out) {
    static const wchar_t kMachineClasses[] = L"Software\\Classes";
    const LONG code =
        create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineClasses, 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, access, nullptr, out.put(), nullptr)
               : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineClasses, 0, access, out.put());
    return hresult_from_error(code);
}

bool lumex_present() {
    RegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Lumex.Lumex\\CLSID", 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
}

}  // namespace platform
