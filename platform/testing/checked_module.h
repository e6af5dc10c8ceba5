// Test support: a module that a test program loads itself. Whenever a test ends, and whenever
// the module is unloaded, its DllCanUnloadNow must answer S_OK: every object, class object and
// server lock that the test took has been released again. Otherwise the test fails.
#pragma once

#include <windows.h>

namespace platform::testing {

class CheckedModule {
  public:
    CheckedModule() = default;
    ~CheckedModule() { reset(); }
    CheckedModule(const CheckedModule&) = delete;
    CheckedModule& operator=(const CheckedModule&) = delete;

    HMODULE get() const { return module_; }
    bool valid() const { return module_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // Checks and unloads the module held, then takes `module` (from LoadLibrary; may be null).
    void reset(HMODULE module = nullptr);

  private:
    HMODULE module_ = nullptr;
};

}  // namespace platform::testing
