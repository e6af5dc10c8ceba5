#include "platform/text.h"

#include <new>

namespace platform {

AnsiText wide_to_code_page(UINT code_page, const wchar_t* text) {
    if (!text) {
        return nullptr;
    }
    const int needed = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return nullptr;
    }
    AnsiText result(new (std::nothrow) char[static_cast<size_t>(needed)]);
    if (!result) {
        return nullptr;
    }
    const int written =
        WideCharToMultiByte(code_page, 0, text, -1, result.get(), needed, nullptr, nullptr);
    if (written != needed) {
        return nullptr;
    }
    return result;
}

WideText code_page_to_wide(UINT code_page, const char* text) {
    if (!text) {
        return nullptr;
    }
    const int needed = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        return nullptr;
    }
    WideText result(new (std::nothrow) wchar_t[static_cast<size_t>(needed)]);
    if (!result) {
        return nullptr;
    }
    const int written = MultiByteToWideChar(code_page, 0, text, -1, result.get(), needed);
    if (written != needed) {
        return nullptr;
    }
    return result;
}

AnsiText to_ansi(const wchar_t* text) {
    return wide_to_code_page(CP_ACP, text);
}

WideText to_wide(const char* text) {
    return code_page_to_wide(CP_ACP, text);
}

}  // namespace platform
