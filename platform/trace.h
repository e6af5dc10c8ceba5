// Failure trace: one line in the debug output ("tessary: kelinfo/kel_props.cpp(42): 0x80070002")
// where a call fails or a path or buffer is refused. OutputDebugString costs next to nothing
// when nothing listens; a debugger, a debug-output viewer or Wine's +debugstr channel shows it.
// Nothing is ever shown to the user, written to a file or to a console.
#pragma once

#include <windows.h>

namespace platform {

// Writes the trace line for `hr` at `file`:`line` and returns `hr`, so that a refusal reads
// `return TRACED(E_INVALIDARG);`.
HRESULT traced_failure(const char* file, int line, HRESULT hr);

}  // namespace platform

#define TRACED(hr) ::platform::traced_failure(__FILE__, __LINE__, (hr))
