#include "platform/testing/checked_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

std::vector<HMODULE>& loaded_modules() {
    static std::vector<HMODULE> modules;
    return modules;
}

std::string name_of(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? "a module" : std::string(path, length);
}

// S_OK when the module holds no lock; the answer of DllCanUnloadNow otherwise.
HRESULT lock_state(HMODULE module) {
    using CanUnloadNow = HRESULT(WINAPI*)();
    const auto can_unload_now = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    return can_unload_now ? can_unload_now() : S_OK;
}

class LockBalanceCheck : public ::testing::EmptyTestEventListener {
    // Runs before the result is printed, and a failure added here is the ending test's.
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const HMODULE module : loaded_modules()) {
            EXPECT_EQ(lock_state(module), S_OK)
                << name_of(module) << " still holds locks when the test ends";
        }
    }
};

void install_check_once() {
    static bool installed = false;
    if (!installed) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new LockBalanceCheck);
        installed = true;
    }
}

}  // namespace

void CheckedModule::reset(HMODULE module) {
    if (module_) {
        EXPECT_EQ(lock_state(module_), S_OK)
            << name_of(module_) << " is unloaded while it still holds locks";
        auto& modules = loaded_modules();
        for (auto it = modules.begin(); it != modules.end(); ++it) {
            if (*it == module_) {
                modules.erase(it);
                break;
            }
        }
        FreeLibrary(module_);
    }
    module_ = module;
    if (module_) {
        install_check_once();
        loaded_modules().push_back(module_);
    }
}

}  // namespace platform::testing
