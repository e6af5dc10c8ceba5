// Result-code helpers shared by every module.
#pragma once

#include <windows.h>

#include "platform/trace.h"

namespace platform {

// Registry and system error codes travel as 0x80070000 | the low 16 bits of the code.
inline HRESULT hresult_from_error(DWORD code) {
    if (code == ERROR_SUCCESS) {
        return S_OK;
    }
    return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

inline HRESULT hresult_from_error(LONG code) {
    return hresult_from_error(static_cast<DWORD>(code));
}

// The calling thread's last error as a failure; E_FAIL when the system set none.
inline HRESULT hresult_from_last_error() {
    const DWORD code = GetLastError();
    return code == ERROR_SUCCESS ? E_FAIL : hresult_from_error(code);
}

}  // namespace platform

// The refusals and failures of every module return through these, so that each leaves one trace
// line (file and line of the check, and the code) where it was decided.

// Returns a failed result from the enclosing function, leaving a trace line where it failed.
#define RETURN_IF_FAILED(expr)               \
    do {                                     \
        const HRESULT hr_returned_ = (expr); \
        if (FAILED(hr_returned_)) {          \
            return TRACED(hr_returned_);     \
        }                                    \
    } while (false)

// Returns `hr` when `condition` holds, leaving a trace line: a refused argument or state,
// `RETURN_HR_IF(E_POINTER, !out);`. `hr` is evaluated only then.
#define RETURN_HR_IF(hr, condition) \
    do {                            \
        if (condition) {            \
            return TRACED(hr);      \
        }                           \
    } while (false)

// Returns E_OUTOFMEMORY when `pointer` (a raw or an owning pointer) is null: an allocation that
// failed, `new (std::nothrow)` or a system allocator's.
#define RETURN_IF_NULL_ALLOC(pointer) RETURN_HR_IF(E_OUTOFMEMORY, !(pointer))

// Returns the thread's last error (hresult_from_last_error: E_FAIL when the system set none) when
// `condition`, the failure a system call reported, holds. The error is read before anything
// else runs, the trace included.
#define RETURN_LAST_ERROR_IF(condition)                           \
    do {                                                          \
        if (condition) {                                          \
            return TRACED(::platform::hresult_from_last_error()); \
        }                                                         \
    } while (false)
