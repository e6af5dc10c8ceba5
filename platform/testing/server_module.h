// Test support: an in-process server (a COM DLL) that a test program loads itself, through the
// four entry points every server exports, and a private copy of such a server in a directory
// of the test's own, whose long name holds spaces so that its 8.3 short path differs from the
// path the server was loaded from (registration records the short one).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "platform/testing/checked_module.h"

namespace platform::testing {

// The registry's text form of a GUID: in braces and upper case; "" when it cannot be written.
std::wstring guid_text(REFGUID guid);

// The function `module` exports as `name`, as a pointer of type Function; null when the module
// exports no such name. GetProcAddress hands out an untyped FARPROC whatever the function is.
template <class Function>
Function export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A loaded server and its DllCanUnloadNow, DllGetClassObject, DllRegisterServer and
// DllUnregisterServer. The module is held as a CheckedModule: every test ends, and the module
// is unloaded, with DllCanUnloadNow answering S_OK.
class ServerModule {
  public:
    ServerModule() = default;
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    // Unloads the server held and loads the one at `path`; false when it cannot be loaded or
    // lacks one of the four entry points.
    bool load(const std::wstring& path);
    // Unloads the server (checking its locks first).
    void unload();

    bool ready() const {
        return module_.valid() && can_unload_now_ && get_class_object_ && register_server_ &&
               unregister_server_;
    }
    HMODULE handle() const { return module_.get(); }

    // The entry points; E_UNEXPECTED while no server is ready.
    HRESULT can_unload_now() const;
    HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) const;
    HRESULT register_server() const;
    HRESULT unregister_server() const;

    // A new object of `clsid` through the server's class object, queried for `iid`.
    HRESULT create(REFCLSID clsid, REFIID iid, void** out) const;

  private:
    using NoArguments = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

    CheckedModule module_;
    NoArguments can_unload_now_ = nullptr;
    GetClassObject get_class_object_ = nullptr;
    NoArguments register_server_ = nullptr;
    NoArguments unregister_server_ = nullptr;
};

// A copy of the server `name` that lies beside the test program, loaded from
// "<process temp directory>\<folder> <n>[\<subfolder>]\<name>" and removed again at the end.
class ServerCopy : public ServerModule {
  public:
    ServerCopy(const wchar_t* name, const wchar_t* folder, const wchar_t* subfolder = nullptr);
    ~ServerCopy();

    // The copy's full path as loaded, its directory (no trailing separator) and its short form
    // ("" when GetShortPathName gives none that fits MAX_PATH).
    const std::wstring& path() const { return path_; }
    std::wstring directory() const;
    std::wstring short_path() const;

  private:
    std::wstring root_;
    std::wstring directory_;
    std::wstring path_;
};

}  // namespace platform::testing
