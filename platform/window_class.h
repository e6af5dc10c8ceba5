// A window class that a module registers for windows of its own (the controls' windows, the
// shell's preview pane). Its name is a prefix and the module's load address, so that two loaded
// modules in one process never share a class whose procedure lives in only one of them. It is
// registered when the first window is made, and unregistered when the module is unloaded while
// the process goes on: a later load of the module would otherwise find the old procedure.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

class ModuleWindowClass {
  public:
    // Room for a prefix of up to 15 characters, 16 hex digits and the terminator.
    static constexpr size_t kMaxName = 32;

    // `prefix` stays alive with the object (a literal); `style` is the class style;
    // `background` the system colour index of the class's background brush plus one (as
    // WNDCLASS takes it), or 0 for none.
    constexpr ModuleWindowClass(const wchar_t* prefix, UINT style, int background)
        : prefix_(prefix), style_(style), background_(background) {}
    ModuleWindowClass(const ModuleWindowClass&) = delete;
    ModuleWindowClass& operator=(const ModuleWindowClass&) = delete;

    // The class's name in the module loaded at `instance`. False, with nothing written, for a
    // prefix too long for kMaxName.
    bool name(HINSTANCE instance, wchar_t (&out)[kMaxName]) const;

    // Registers the class with `procedure`, unless it is registered already, and has
    // `unload_hook` (a function that calls unregister()) run when the module is unloaded. False
    // with the thread's last error set when it cannot be registered.
    bool ensure_registered(HINSTANCE instance, WNDPROC procedure,
                           void (*unload_hook)(HINSTANCE instance));

    // Unregisters the class if this object registered it.
    void unregister(HINSTANCE instance);

  private:
    const wchar_t* prefix_;
    UINT style_;
    int background_;
    // The class's atom; 0 while it is not registered.
    volatile LONG atom_ = 0;
};

}  // namespace platform
