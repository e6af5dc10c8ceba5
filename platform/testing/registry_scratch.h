// Test support: scratch HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE keys, and registry content as
// comparable text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles.h"

namespace platform::testing {

// ASCII text of a wide string; other characters become '?'.
std::string narrow(const wchar_t* text);

// Every key and value below `key`, one line each, sorted: "path" for a key, "path:name=data"
// for a string value ('@' names the default value), "path:name=dword:n" for a DWORD in
// decimal; other types show as "<type n>".
std::string dump_registry(HKEY key);

// The same below `subkey` of `key`, paths starting at `subkey`; "" when it does not exist.
std::string dump_registry(HKEY key, const wchar_t* subkey);

// For its life, redirects HKEY_LOCAL_MACHINE (for this process's registry calls, including
// RegisterTypeLib's, but not for COM activation) to a new empty key under HKEY_CURRENT_USER, and
// HKEY_CLASSES_ROOT to that key's SOFTWARE\Classes: the machine's classes, where registration
// writes, and the classes root are one key, as they are for a user with no classes of their
// own. Scratch roots that live at the same time share the one scratch machine key.
class ScratchRegistryRoot {
  public:
    explicit ScratchRegistryRoot(HKEY predefined);
    ~ScratchRegistryRoot();
    ScratchRegistryRoot(const ScratchRegistryRoot&) = delete;
    ScratchRegistryRoot& operator=(const ScratchRegistryRoot&) = delete;

    bool ready() const { return ready_; }
    // The scratch key that `predefined` now names.
    HKEY key() const { return key_.get(); }
    std::string dump() const;
    std::string dump(const wchar_t* subkey) const;

  private:
    HKEY predefined_;
    RegKey key_;
    bool ready_ = false;
};

// A scratch HKEY_CLASSES_ROOT, which is also the scratch machine's SOFTWARE\Classes.
class ScratchClassesRoot : public ScratchRegistryRoot {
  public:
    ScratchClassesRoot() : ScratchRegistryRoot(HKEY_CLASSES_ROOT) {}
};

// A scratch HKEY_LOCAL_MACHINE: per-machine keys outside the classes. Its dumps leave out
// SOFTWARE\Classes (the scratch classes root), and SOFTWARE too when it holds nothing else.
class ScratchLocalMachine : public ScratchRegistryRoot {
  public:
    ScratchLocalMachine() : ScratchRegistryRoot(HKEY_LOCAL_MACHINE) {}
};

// For its life, redirects HKEY_CURRENT_USER (for this process's registry calls) to a new empty
// key below the real one: a user's own registration (HKCU\Software\Classes, the user's shell
// lists) lands there. Keys opened before it from the real HKEY_CURRENT_USER (the scratch machine
// key) stay where they are.
class ScratchCurrentUser {
  public:
    ScratchCurrentUser();
    ~ScratchCurrentUser();
    ScratchCurrentUser(const ScratchCurrentUser&) = delete;
    ScratchCurrentUser& operator=(const ScratchCurrentUser&) = delete;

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
