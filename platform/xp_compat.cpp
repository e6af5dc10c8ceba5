// The static C++ runtime brings winpthread along (the unwinder and the exception pool lock
// through it), and winpthread times its waits with GetTickCount64, which Windows XP lacks. A
// module that imported it would not load there, so this object answers winpthread's import
// itself: through the system's own function where there is one, else through GetTickCount.
// It must be linked into the module as an object, ahead of the import libraries.
#include <windows.h>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();

// Counts the 32-bit wraps between calls; winpthread only measures short waits with it.
ULONGLONG WINAPI tick_count_64_fallback() {
    static volatile LONG last = 0;
    static volatile LONG wraps = 0;
    const DWORD now = GetTickCount();
    const DWORD previous = static_cast<DWORD>(InterlockedExchange(&last, static_cast<LONG>(now)));
    if (now < previous) {
        InterlockedIncrement(&wraps);
    }
    return (static_cast<ULONGLONG>(static_cast<DWORD>(wraps)) << 32) | now;
}

ULONGLONG WINAPI tick_count_64() {
    static TickCount64 volatile resolved = nullptr;
    TickCount64 function = resolved;
    if (!function) {
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const FARPROC found = kernel ? GetProcAddress(kernel, "GetTickCount64") : nullptr;
        function = found ? reinterpret_cast<TickCount64>(reinterpret_cast<void*>(found))
                         : &tick_count_64_fallback;
        resolved = function;
    }
    return function();
}

}  // namespace

// The import-table slot that callers compiled against kernel32's GetTickCount64 read: on x86 the
// symbol carries the C prefix and the stdcall argument bytes, on x64 neither.
#if defined(_WIN64)
#define TESSARY_TICK_COUNT_64_IMPORT "__imp_GetTickCount64"
#else
#define TESSARY_TICK_COUNT_64_IMPORT "__imp__GetTickCount64@0"
#endif

extern "C" {
extern const TickCount64 tessary_tick_count_64_import __asm__(TESSARY_TICK_COUNT_64_IMPORT);
const TickCount64 tessary_tick_count_64_import = &tick_count_64;
}
