#include "platform/window_class.h"

#include "platform/module.h"

namespace platform {
namespace {

// The window's slot of extra bytes that names the class object counting it: set at WM_NCCREATE,
// cleared at WM_NCDESTROY, so that a window counts once, and only from the message on which a
// window whose creation a hook refused never gets to.
constexpr int kOwnerSlot = 0;

// Every class object of this module that has registered its class, for the class procedure to
// find a window's own by the class's atom. A slot is filled once and never emptied: the objects
// are globals of the module.
ModuleWindowClass* volatile listed_classes[ModuleWindowClass::kMaxClasses] = {};

bool list_class(ModuleWindowClass* listed) {
    for (ModuleWindowClass* volatile& slot : listed_classes) {
        PVOID volatile* target = reinterpret_cast<PVOID volatile*>(&slot);
        PVOID previous = InterlockedCompareExchangePointer(target, listed, nullptr);
        if (previous == nullptr || previous == listed) {
            return true;
        }
    }
    return false;
}

// Holds a class's lock for its life. Registering or unregistering a class takes no time to speak
// of and sends no message, so a waiter only yields; Sleep(1) rather than Sleep(0), which gives
// way to threads of the waiter's own priority only.
class SpinGuard {
  public:
    explicit SpinGuard(volatile LONG& flag) : flag_(flag) {
        while (InterlockedCompareExchange(&flag_, 1, 0) != 0) {
            Sleep(1);
        }
    }
    ~SpinGuard() { InterlockedExchange(&flag_, 0); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

  private:
    volatile LONG& flag_;
};

}  // namespace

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

HWND ModuleWindowClass::create_window(HINSTANCE instance, WNDPROC procedure, DWORD ex_style,
                                      DWORD style, const RECT& rect, HWND parent, void* param) {
    // The call counts as a use until the window, if made, counts for itself: the class cannot
    // be unregistered between its registration and the window's creation.
    InterlockedIncrement(&uses_);
    HWND created = nullptr;
    wchar_t class_name[kMaxName];
    if (ensure_registered(instance, procedure) && name(instance, class_name)) {
        created = CreateWindowExW(ex_style, class_name, nullptr, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                  instance, param);
    }
    const DWORD error = GetLastError();
    release_use();
    SetLastError(error);
    return created;
}

void ModuleWindowClass::destroy_window(HWND window) {
    // Held across DestroyWindow: the window's WM_NCDESTROY comes while the window still exists,
    // when the class cannot yet be unregistered; once DestroyWindow returns it can.
    InterlockedIncrement(&uses_);
    DestroyWindow(window);
    release_use();
}

bool ModuleWindowClass::unregister_if_unused() {
    SpinGuard guard(lock_);
    if (InterlockedCompareExchange(&uses_, 0, 0) != 0) {
        return false;
    }
    if (atom_ == 0) {
        return true;
    }
    // Fails while a window of the class still exists, such as one on another thread that is
    // inside its WM_NCDESTROY: the class then stays for a later call.
    wchar_t class_name[kMaxName];
    if (!name(instance_, class_name) || !UnregisterClassW(class_name, instance_)) {
        return false;
    }
    InterlockedExchange(&atom_, 0);
    return true;
}

bool ModuleWindowClass::unload_check(void* self) {
    return static_cast<ModuleWindowClass*>(self)->unregister_if_unused();
}

void ModuleWindowClass::release_use() {
    if (InterlockedDecrement(&uses_) == 0) {
        unregister_if_unused();
    }
}

bool ModuleWindowClass::ensure_registered(HINSTANCE instance, WNDPROC procedure) {
    // Taken before the class's lock: DllCanUnloadNow holds the module's lock while it asks.
    if (!module().at_can_unload(&unload_check, this) || !list_class(this)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    wchar_t class_name[kMaxName];
    if (!name(instance, class_name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    SpinGuard guard(lock_);
    if (atom_ != 0) {
        return true;
    }
    // Set before the class exists: its procedure reads them for the first window's messages.
    instance_ = instance;
    procedure_ = procedure;
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.style = style_;
    window_class.lpfnWndProc = &class_procedure;
    window_class.cbWndExtra = sizeof(LONG_PTR);
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background_));
    window_class.lpszClassName = class_name;
    ATOM atom = RegisterClassExW(&window_class);
    if (atom == 0 && GetLastError() == ERROR_CLASS_ALREADY_EXISTS &&
        UnregisterClassW(class_name, instance)) {
        // Left by an earlier load of the module at this address that was unloaded without
        // DllCanUnloadNow being asked: its procedure went with that load.
        atom = RegisterClassExW(&window_class);
    }
    if (atom == 0) {
        return false;
    }
    InterlockedExchange(&atom_, atom);
    return true;
}

LRESULT CALLBACK ModuleWindowClass::class_procedure(HWND window, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
    auto* owner = reinterpret_cast<ModuleWindowClass*>(GetWindowLongPtrW(window, kOwnerSlot));
    if (!owner) {
        const LONG atom = GetClassWord(window, GCW_ATOM);
        for (ModuleWindowClass* listed : listed_classes) {
            if (listed && InterlockedCompareExchange(&listed->atom_, 0, 0) == atom) {
                owner = listed;
                break;
            }
        }
        if (!owner) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        if (message == WM_NCCREATE) {
            InterlockedIncrement(&owner->uses_);
            SetWindowLongPtrW(window, kOwnerSlot, reinterpret_cast<LONG_PTR>(owner));
        }
    }
    const LRESULT result = owner->procedure_(window, message, wparam, lparam);
    if (message == WM_NCDESTROY && GetWindowLongPtrW(window, kOwnerSlot) != 0) {
        // The window exists until this message returns, so the class stays registered here;
        // destroy_window or DllCanUnloadNow unregisters it once the window is gone.
        SetWindowLongPtrW(window, kOwnerSlot, 0);
        InterlockedDecrement(&owner->uses_);
    }
    return result;
}

}  // namespace platform
