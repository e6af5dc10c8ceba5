// Test support: the file calls a module makes, seen through hooks on its imports, where the
// system cannot show their effect (Wine keeps no read-only attribute on a directory, and lets
// root copy onto read-only files).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/testing/import_hook.h"

using platform::testing::ImportHook;

// Records, while alive, the module's calls to CreateDirectoryA, CopyFileA, SetFileAttributesA
// and LoadLibraryA as lines such as "attributes C:\x 0x2", "copy C:\a C:\b", "mkdir C:\x",
// "load C:\x.dll", and passes them on to the system. One recorder at a time.
class FileCallRecorder {
  public:
    explicit FileCallRecorder(HMODULE module);
    ~FileCallRecorder();
    FileCallRecorder(const FileCallRecorder&) = delete;
    FileCallRecorder& operator=(const FileCallRecorder&) = delete;

    // The three file functions are hooked; LoadLibraryA only if the module imports it.
    bool ready() const;
    bool loads_recorded() const;
    const std::vector<std::string>& calls() const;

  private:
    ImportHook create_directory_;
    ImportHook copy_file_;
    ImportHook set_attributes_;
    ImportHook load_library_;
};
