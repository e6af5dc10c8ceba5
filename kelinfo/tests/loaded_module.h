// A private copy of kelinfo.dll for one test, in a directory of its own whose path is long and
// holds spaces, so that its short 8.3 path differs from the path it was loaded from.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "kelinfo.h"
#include "platform/handles.h"
#include "platform/testing/checked_module.h"

class LoadedModule {
  public:
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool ready() const {
        return module_.valid() && can_unload_now_ && get_class_object_ && register_server_ &&
               unregister_server_;
    }
    HMODULE handle() const { return module_.get(); }
    // Full path as loaded, its directory (no trailing separator) and its short form.
    const std::wstring& path() const { return path_; }
    std::wstring directory() const;
    std::wstring short_path() const;

    HRESULT can_unload_now() const { return can_unload_now_(); }
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) const {
        return get_class_object_(clsid, iid, out);
    }
    HRESULT register_server() const { return register_server_(); }
    HRESULT unregister_server() const { return unregister_server_(); }

    // A new KelProps through the module's class object.
    HRESULT create_kel_props(IKelProps** out) const;
    // A new object of `clsid` through the module's class object, queried for `iid`.
    HRESULT create(REFCLSID clsid, REFIID iid, void** out) const;

  private:
    using NoArguments = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

    std::wstring root_;
    std::wstring path_;
    platform::testing::CheckedModule module_;
    NoArguments can_unload_now_ = nullptr;
    GetClassObject get_class_object_ = nullptr;
    NoArguments register_server_ = nullptr;
    NoArguments unregister_server_ = nullptr;
};

// The text form of a GUID, in braces and upper case, as the registry holds it.
std::wstring guid_text(REFGUID guid);
