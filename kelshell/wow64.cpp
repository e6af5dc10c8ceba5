#include "wow64.h"

namespace kelshell {

bool runs_under_wow64(IsWow64Process2Function is_wow64_process2,
                      IsWow64ProcessFunction is_wow64_process, HANDLE process) {
    USHORT process_machine = IMAGE_FILE_MACHINE_UNKNOWN;
    USHORT native_machine = IMAGE_FILE_MACHINE_UNKNOWN;
    if (is_wow64_process2 && is_wow64_process2(process, &process_machine, &native_machine)) {
        return process_machine != IMAGE_FILE_MACHINE_UNKNOWN;
    }
    BOOL wow64 = FALSE;
    return is_wow64_process && is_wow64_process(process, &wow64) && wow64;
}

bool process_runs_under_wow64() {
#if defined(_WIN64)
    return false;
#else
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "IsWow64Process2") : nullptr;
    return runs_under_wow64(
        reinterpret_cast<IsWow64Process2Function>(reinterpret_cast<void*>(found)), &IsWow64Process,
        GetCurrentProcess());
#endif
}

}  // namespace kelshell
