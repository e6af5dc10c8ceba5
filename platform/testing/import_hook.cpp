#include "platform/testing/import_hook.h"

#include <string>

#include "platform/testing/import_watch.h"

namespace platform::testing {

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement) {
    for_each_import(module, [&](const char* imported_from, const std::string& name, void** slot) {
        if (slot_ || lstrcmpiA(imported_from, dll) != 0 || name != function) {
            return;
        }
        void* original = *slot;
        if (replace_import(slot, replacement)) {
            original_ = original;
            slot_ = slot;
        }
    });
}

ImportHook::~ImportHook() {
    if (slot_) {
        replace_import(slot_, original_);
    }
}

}  // namespace platform::testing
