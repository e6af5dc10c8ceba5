#include "platform/window_class.h"

#include "platform/module.h"

namespace platform {

bool ModuleWindowClass::name(HINSTANCE instance, wchar_t (&out)[kMaxName]) const {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    constexpr size_t kDigits = sizeof(UINT_PTR) * 2;
    size_t length = 0;
    while (prefix_[length] != L'\0') {
        ++length;
    }
    if (length + kDigits >= kMaxName) {
        return false;
    }
    size_t at = 0;
    for (; at < length; ++at) {
        out[at] = prefix_[at];
    }
    const auto address = reinterpret_cast<UINT_PTR>(instance);
    for (int shift = static_cast<int>(kDigits * 4) - 4; shift >= 0; shift -= 4) {
        out[at++] = kHex[(address >> shift) & 0xF];
    }
    out[at] = L'\0';
    return true;
}

bool ModuleWindowClass::ensure_registered(HINSTANCE instance, WNDPROC procedure,
                                          void (*unload_hook)(HINSTANCE instance)) {
    if (InterlockedCompareExchange(&atom_, 0, 0) != 0) {
        return true;
    }
    wchar_t class_name[kMaxName];
    if (!name(instance, class_name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!module().at_unload(unload_hook)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = style_;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background_));
    window_class.lpszClassName = class_name;
    ATOM atom = RegisterClassExW(&window_class);
    if (atom == 0) {
        // Another apartment's thread registered it first.
        WNDCLASSEXW existing = {};
        existing.cbSize = sizeof existing;
        atom = static_cast<ATOM>(GetClassInfoExW(instance, class_name, &existing));
    }
    if (atom == 0) {
        return false;
    }
    InterlockedExchange(&atom_, atom);
    return true;
}

void ModuleWindowClass::unregister(HINSTANCE instance) {
    if (InterlockedExchange(&atom_, 0) == 0) {
        return;
    }
    wchar_t class_name[kMaxName];
    if (name(instance, class_name)) {
        UnregisterClassW(class_name, instance);
    }
}

}  // namespace platform
