#include "platform/module_path.h"

#include <cwchar>
#include <new>

#include "platform/result.h"

namespace platform {

HRESULT module_path(HINSTANCE instance, wchar_t* path, size_t capacity) {
    RETURN_HR_IF(E_INVALIDARG, !path || capacity == 0 || capacity > MAX_PATH);
    path[0] = L'\0';
    const DWORD size = static_cast<DWORD>(capacity);
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(instance, path, size);
    RETURN_LAST_ERROR_IF(length == 0);
    // XP returns the full buffer size, without terminator, when the path was cut.
    if (length >= size) {
        path[0] = L'\0';
        return TRACED(hresult_from_error(ERROR_INSUFFICIENT_BUFFER));
    }
    return S_OK;
}

HRESULT short_module_path(HINSTANCE instance, wchar_t* path, size_t capacity) {
    RETURN_HR_IF(E_INVALIDARG, !path || capacity == 0 || capacity > MAX_PATH);
    path[0] = L'\0';
    wchar_t long_path[MAX_PATH];
    RETURN_IF_FAILED(module_path(instance, long_path, MAX_PATH));
    const DWORD size = static_cast<DWORD>(capacity);
    const DWORD length = GetShortPathNameW(long_path, path, size);
    if (length == 0) {
        path[0] = L'\0';
        return TRACED(hresult_from_last_error());
    }
    // A result at least the buffer's size is the size needed: nothing usable was written.
    if (length >= size) {
        path[0] = L'\0';
        return TRACED(hresult_from_error(ERROR_INSUFFICIENT_BUFFER));
    }
    return S_OK;
}

WideText double_single_quotes(const wchar_t* text) {
    size_t length = 0;
    for (const wchar_t* p = text; *p; ++p) {
        length += *p == L'\'' ? 2 : 1;
    }
    WideText result(new (std::nothrow) wchar_t[length + 1]);
    if (!result) {
        TRACED(E_OUTOFMEMORY);
        return nullptr;
    }
    wchar_t* out = result.get();
    for (const wchar_t* p = text; *p; ++p) {
        *out++ = *p;
        if (*p == L'\'') {
            *out++ = L'\'';
        }
    }
    *out = L'\0';
    return result;
}

}  // namespace platform
