// Test support: a scratch HKEY_CLASSES_ROOT, and registry content as comparable text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles.h"

namespace platform::testing {

// ASCII text of a wide string; other characters become '?'.
std::string narrow(const wchar_t* text);

// Every key and value below `key`, one line each, sorted: "path" for a key, "path:name=data"
// for a string value ('@' names the default value, other types show as "<type n>").
std::string dump_registry(HKEY key);

// The same below `subkey` of `key`, paths starting at `subkey`; "" when it does not exist.
std::string dump_registry(HKEY key, const wchar_t* subkey);

// For its life, redirects HKEY_CLASSES_ROOT (for this process's registry calls, including
// RegisterTypeLib's, but not for COM activation) to a new empty key under HKEY_CURRENT_USER.
class ScratchClassesRoot {
  public:
    ScratchClassesRoot();
    ~ScratchClassesRoot();
    ScratchClassesRoot(const ScratchClassesRoot&) = delete;
    ScratchClassesRoot& operator=(const ScratchClassesRoot&) = delete;

    bool ready() const { return ready_; }
    HKEY key() const { return key_.get(); }
    std::string dump() const { return dump_registry(key_.get()); }
    std::string dump(const wchar_t* subkey) const { return dump_registry(key_.get(), subkey); }

  private:
    wchar_t path_[160] = {};
    RegKey key_;
    bool ready_ = false;
};

}  // namespace platform::testing
