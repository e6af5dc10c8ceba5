// Whether this process runs under WOW64: a 32-bit process on 64-bit Windows, whose registry and
// system folders are the 32-bit views of the system's own. The preview host's application id
// and the property schema's registration follow from it.
#pragma once

#include <windows.h>

namespace kelshell {

using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE process, USHORT* process_machine,
                                              USHORT* native_machine);
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE process, BOOL* wow64);

// The answer for `process` from the functions given: IsWow64Process2 (Windows 10 1511 and
// later) where it is given and succeeds, a process machine other than
// IMAGE_FILE_MACHINE_UNKNOWN meaning WOW64; otherwise IsWow64Process. On Windows on ARM64 an
// x86 process runs under WOW64, yet IsWow64Process answers FALSE there: only IsWow64Process2
// tells. An x64 process emulated on ARM64 is not under WOW64 (its registry view is the
// system's own). False when neither function answers.
bool runs_under_wow64(IsWow64Process2Function is_wow64_process2,
                      IsWow64ProcessFunction is_wow64_process, HANDLE process);

// The answer for this process, from the system's own functions. IsWow64Process2 is looked up
// at run time, so that the module still loads on systems without it (Windows Vista to 10
// 1507). A 64-bit build never runs under WOW64.
bool process_runs_under_wow64();

}  // namespace kelshell
