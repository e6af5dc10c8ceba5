// Test support: an install directory of the test's own, laid out as the product installs it
// (TessaryMenu.dll, its two siblings, the web-view file set) in a directory with a long name
// and spaces, so that its short 8.3 form differs from its long one. The menu module is loaded
// from there. Everything is removed again at the end, whatever attributes it was given.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "TessaryMenu.h"
#include "platform/handles.h"
#include "platform/testing/program_directory.h"
#include "platform/testing/server_module.h"
#include "platform/testing/temp_directory.h"

// What lies in the install directory under a sibling's name.
enum class Sibling {
    kAbsent,
    kReal,                // the module built in this tree
    kFake,                // fake_sibling.dll: records its calls, returns the code it is given
    kWithoutEntryPoints,  // a module that exports nothing
};

struct LayoutOptions {
    Sibling probex = Sibling::kFake;
    Sibling kelinfo = Sibling::kFake;
    bool install_set = true;
};

// Copies the twelve files of the web-view set, as the build staged them, into `directory`.
bool copy_install_set(const std::wstring& directory);

using platform::testing::guid_text;
using platform::testing::program_directory;
using platform::testing::remove_tree;
using platform::testing::ScratchDirectory;

class InstallLayout {
  public:
    explicit InstallLayout(const LayoutOptions& options = LayoutOptions());
    ~InstallLayout();
    InstallLayout(const InstallLayout&) = delete;
    InstallLayout& operator=(const InstallLayout&) = delete;

    bool ready() const { return ready_; }
    HMODULE handle() const { return module_.handle(); }
    // The install directory, long and short, and the menu module's path in both forms.
    const std::wstring& directory() const { return directory_; }
    std::wstring short_directory() const;
    std::wstring module_path() const { return directory_ + L"\\TessaryMenu.dll"; }
    std::wstring short_module_path() const;

    HRESULT can_unload_now() const { return module_.can_unload_now(); }
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) const {
        return module_.get_class_object(clsid, iid, out);
    }
    HRESULT register_server() const { return module_.register_server(); }
    HRESULT unregister_server() const { return module_.unregister_server(); }

    // A new Tessary_Menu through the module's class object.
    HRESULT create_menu(REFIID iid, void** out) const;

    // Enters the class's InprocServer32 value (the module's short path), as registration does,
    // so that the installer finds the install directory without a full registration.
    bool enter_module_path() const;

    // The code the fake sibling `name` ("probex.dll") returns from `entry_point`.
    bool set_sibling_result(const wchar_t* name, const char* entry_point, HRESULT code) const;
    // What the fake siblings were called with, one "name entry point" line each.
    std::string sibling_calls() const;

  private:
    bool place_sibling(Sibling kind, const wchar_t* name) const;

    ScratchDirectory root_{L"install"};
    std::wstring directory_;
    platform::testing::ServerModule module_;
    bool ready_ = false;
};

// ANSI text of a wide path (the test paths are ASCII).
std::string ansi(const std::wstring& text);

// A file's bytes, or "<missing>".
std::string file_contents(const std::wstring& path);
