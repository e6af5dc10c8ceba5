// A window class that a module registers for windows of its own (the controls' windows, the
// shell's preview pane). Its name is a prefix and the module's load address, so that two loaded
// modules in one process never share a class whose procedure lives in only one of them.
//
// The class lives exactly while windows of it do: it is registered when a window is made and
// none of the class lives, and unregistered when its last window is destroyed through
// destroy_window, or, for a last window destroyed otherwise (with its parent), when
// DllCanUnloadNow next answers S_OK. Nothing of it is left to DllMain: user32 must not be called
// under the loader lock, and a later load of the module must not find the old procedure.
//
// A class belongs to the process, not to a thread: windows of it may live on several threads,
// and the count of live windows is kept with interlocked operations by the class's own window
// procedure, which passes every message on to the procedure given at creation.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

class ModuleWindowClass {
  public:
    // Room for a prefix of up to 15 characters, 16 hex digits and the terminator.
    static constexpr size_t kMaxName = 32;
    // The classes one module may have at once.
    static constexpr size_t kMaxClasses = 4;

    // `prefix` stays alive with the object (a literal); `style` is the class style;
    // `background` the system colour index of the class's background brush plus one (as
    // WNDCLASS takes it), or 0 for none. The object lives as long as the module (a global).
    constexpr ModuleWindowClass(const wchar_t* prefix, UINT style, int background)
        : prefix_(prefix), style_(style), background_(background) {}
    ModuleWindowClass(const ModuleWindowClass&) = delete;
    ModuleWindowClass& operator=(const ModuleWindowClass&) = delete;

    // The class's name in the module loaded at `instance`. False, with nothing written, for a
    // prefix too long for kMaxName.
    bool name(HINSTANCE instance, wchar_t (&out)[kMaxName]) const;

    // CreateWindowExW of a window of this class in the module loaded at `instance`, no title,
    // `param` its creation parameter, registering the class first when it is not. Every message
    // of the window goes to `procedure` (the same for every window of the class). Null, with the
    // thread's last error set, when the class cannot be registered or the window not made.
    HWND create_window(HINSTANCE instance, WNDPROC procedure, DWORD ex_style, DWORD style,
                       const RECT& rect, HWND parent, void* param);

    // DestroyWindow of `window`, a window of this class on the calling thread; when no other
    // window of the class lives, the class is unregistered once the window is gone.
    void destroy_window(HWND window);

    // Unregisters the class unless a window of it lives or is being made. Whether the class is
    // unregistered afterwards. The module's DllCanUnloadNow asks this of every class it made.
    bool unregister_if_unused();

  private:
    static LRESULT CALLBACK class_procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
    static bool unload_check(void* self);
    bool ensure_registered(HINSTANCE instance, WNDPROC procedure);
    void release_use();

    const wchar_t* prefix_;
    UINT style_;
    int background_;
    // The class's atom; 0 while it is not registered. Changed only under lock_.
    volatile LONG atom_ = 0;
    // Live windows of the class, and calls under way that make or destroy one.
    volatile LONG uses_ = 0;
    // Held while the class is registered or unregistered: 1 when taken.
    volatile LONG lock_ = 0;
    HINSTANCE instance_ = nullptr;
    WNDPROC procedure_ = nullptr;
};

}  // namespace platform
