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
#include "platform/testing/checked_module.h"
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

// The directory the test program lies in (no trailing separator).
std::wstring test_program_directory();

// Copies the twelve files of the web-view set, as the build staged them, into `directory`.
bool copy_install_set(const std::wstring& directory);

using platform::testing::remove_tree;
using platform::testing::ScratchDirectory;

class InstallLayout {
  public:
    explicit InstallLayout(const LayoutOptions& options = LayoutOptions());
    ~InstallLayout();
    InstallLayout(const InstallLayout&) = delete;
    InstallLayout& operator=(const InstallLayout&) = delete;

    bool ready() const { return ready_; }
    HMODULE handle() const { return module_.get(); }
    // The install directory, long and short, and the menu module's path in both forms.
    const std::wstring& directory() const { return directory_; }
    std::wstring short_directory() const;
    std::wstring module_path() const { return directory_ + L"\\TessaryMenu.dll"; }
    std::wstring short_module_path() const;

    HRESULT can_unload_now() const { return can_unload_now_(); }
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) const {
        return get_class_object_(clsid, iid, out);
    }
    HRESULT register_server() const { return register_server_(); }
    HRESULT unregister_server() const { return unregister_server_(); }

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
    using NoArguments = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

    bool place_sibling(Sibling kind, const wchar_t* name) const;

    ScratchDirectory root_{L"install"};
    std::wstring directory_;
    platform::testing::CheckedModule module_;
    NoArguments can_unload_now_ = nullptr;
    GetClassObject get_class_object_ = nullptr;
    NoArguments register_server_ = nullptr;
    NoArguments unregister_server_ = nullptr;
    bool ready_ = false;
};

// Registry text form of a GUID, braced and upper case.
std::wstring guid_text(REFGUID guid);

// ANSI text of a wide path (the test paths are ASCII).
std::string ansi(const std::wstring& text);

// A file's bytes, or "<missing>".
std::string file_contents(const std::wstring& path);
