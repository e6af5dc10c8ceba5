// Test support: sees every call a loaded module makes through its import table into a system
// library other than kernel32 and the C runtime, such as the user32, gdi32, COM and registry
// calls that must not run in DllMain under the loader lock.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

// Calls `visit` for each function `module` imports, with the DLL's name as the import table
// spells it ("USER32.dll"), the function's name ("#n" for one imported by ordinal), and its slot
// in the import address table.
void for_each_import(
    HMODULE module,
    const std::function<void(const char* dll, const std::string& function, void** slot)>& visit);

// Points an import slot at `target`, making the slot writable for the write. False when it
// cannot be written.
bool replace_import(void** slot, void* target);

// For its life, each import slot of `module` that names a function of another DLL than
// KERNEL32.dll or msvcrt.dll points at an address of its own in memory that cannot be executed.
// A call through the slot faults there; a vectored exception handler notes the function and
// resumes the call in the function itself, with the caller's stack untouched, so that any calling
// convention goes through. The module may be unloaded while the watch lives: that is what it is
// for. One watch at a time.
class ImportWatch {
  public:
    explicit ImportWatch(HMODULE module);
    ~ImportWatch();
    ImportWatch(const ImportWatch&) = delete;
    ImportWatch& operator=(const ImportWatch&) = delete;

    // Whether every watched slot was replaced and the handler installed.
    bool ready() const { return ready_; }
    // The calls seen, oldest first, as "USER32.dll!UnregisterClassW".
    std::vector<std::string> calls() const;

  private:
    HMODULE module_;
    std::vector<std::string> names_;
    std::vector<void**> slots_;
    std::vector<void*> originals_;
    bool ready_ = false;
};

// Frees the last reference to `module` while an ImportWatch watches it, so that its DllMain runs
// with the watch in place. The calls seen, one a line; "" when there were none; a line saying so
// when the watch could not be set or the module stayed loaded.
std::string calls_while_unloading(HMODULE module);

}  // namespace platform::testing
