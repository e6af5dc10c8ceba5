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

// Returns a failed result from the enclosing function, leaving a trace line where it failed.
#define RETURN_IF_FAILED(expr)               \
    do {                                     \
        const HRESULT hr_returned_ = (expr); \
        if (FAILED(hr_returned_)) {          \
            return TRACED(hr_returned_);     \
        }                                    \
    } while (false)
