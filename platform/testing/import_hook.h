// Test support: replaces one imported function of a loaded module for the hook's life, so that
// a test can see the calls a module makes where the system cannot show their effect (Wine
// keeps no read-only attribute on a directory, and lets root copy onto read-only files), or
// what a module asks of the C runtime.
#pragma once

#include <windows.h>

namespace platform::testing {

class ImportHook {
  public:
    // `dll` is compared without regard to case ("KERNEL32.dll").
    ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    bool installed() const { return slot_ != nullptr; }
    void* original() const { return original_; }

  private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace platform::testing
