// Test support: a directory of this test program's own under the temporary directory, and the
// scratch folders its tests make there.
//
// Tests that copy a module into a folder with a long name ask for its 8.3 short path. The
// system's short names of long names are not unique: Wine, for one, derives them from a hash,
// and two long names in one folder that hash alike both answer to the same short name. With
// every test program's folders side by side in the temporary directory, a short path could
// then lead into another program's folder. Under this program's own directory, whose name is
// its own short name, only this program's folders are side by side.
#pragma once

#include <string>

namespace platform::testing {

// "<temporary directory>tt<process id in hex>", created on first use (no trailing separator);
// empty when it cannot be made. Left in place at exit: the test prefix is thrown away.
const std::wstring& process_temp_directory();

// A new empty folder "Tessary test <purpose> <n>" in process_temp_directory(), removed with
// everything in it.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const wchar_t* purpose);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    bool ready() const { return !path_.empty(); }
    // The folder (no trailing separator), and a name in it.
    const std::wstring& path() const { return path_; }
    std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

// Removes `path` and everything below it, clearing read-only and hidden marks first.
void remove_tree(const std::wstring& path);

}  // namespace platform::testing
