#include "platform/text.h"

#include <new>

#include "platform/result.h"

namespace platform {

AnsiText wide_to_code_page(UINT code_page, const wchar_t* text, bool* lossy) {
    if (!text) {
        return nullptr;
    }
    // UTF-8 represents every character and takes neither the flag nor the default-character
    // report (the conversion fails with either).
    const UINT actual = code_page == CP_ACP ? GetACP() : code_page;
    const bool utf8 = actual == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* report = utf8 || !lossy ? nullptr : &used_default;
    const int needed = WideCharToMultiByte(code_page, flags, text, -1, nullptr, 0, nullptr, report);
    if (needed <= 0) {
        TRACED(hresult_from_last_error());
        return nullptr;
    }
    // Named first: x64 g++ 12 takes a cast written inside char[] for a sign change.
    const size_t bytes = static_cast<size_t>(needed);
    AnsiText result(new (std::nothrow) char[bytes]);
    if (!result) {
        TRACED(E_OUTOFMEMORY);
        return nullptr;
    }
    const int written =
        WideCharToMultiByte(code_page, flags, text, -1, result.get(), needed, nullptr, report);
    if (written != needed) {
        TRACED(hresult_from_last_error());
        return nullptr;
    }
    if (lossy) {
        *lossy = used_default != FALSE;
    }
    return result;
}

WideText code_page_to_wide(UINT code_page, const char* text) {
    if (!text) {
        return nullptr;
    }
    const int needed = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        TRACED(hresult_from_last_error());
        return nullptr;
    }
    WideText result(new (std::nothrow) wchar_t[static_cast<size_t>(needed)]);
    if (!result) {
        TRACED(E_OUTOFMEMORY);
        return nullptr;
    }
    const int written = MultiByteToWideChar(code_page, 0, text, -1, result.get(), needed);
    if (written != needed) {
        TRACED(hresult_from_last_error());
        return nullptr;
    }
    return result;
}

AnsiText to_ansi(const wchar_t* text) {
    return wide_to_code_page(CP_ACP, text);
}

AnsiText to_ansi_exact(const wchar_t* text) {
    bool lossy = false;
    AnsiText result = wide_to_code_page(CP_ACP, text, &lossy);
    if (lossy) {
        TRACED(hresult_from_error(ERROR_NO_UNICODE_TRANSLATION));
        return nullptr;
    }
    return result;
}

WideText to_wide(const char* text) {
    return code_page_to_wide(CP_ACP, text);
}

}  // namespace platform
