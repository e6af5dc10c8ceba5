// The kelshell.dll beside the test program, loaded as the shell loads a handler's module, and
// the streams the shell hands its handlers.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "platform/handles.h"
#include "platform/testing/checked_module.h"

class ShellModule {
  public:
    ShellModule();
    ShellModule(const ShellModule&) = delete;
    ShellModule& operator=(const ShellModule&) = delete;

    bool ready() const { return module_.valid() && get_class_object_; }
    // A new object of `clsid` through the module's class object, queried for `iid`.
    HRESULT create(REFCLSID clsid, REFIID iid, void** out) const;

    // Creates the handler and initialises it with a stream on `path`, as the shell does.
    template <class I>
    HRESULT create_initialized(REFCLSID clsid, const std::wstring& path,
                               platform::ComPtr<I>& out) const {
        return create_initialized(clsid, path, __uuidof(I), reinterpret_cast<void**>(out.put()));
    }
    HRESULT create_initialized(REFCLSID clsid, const std::wstring& path, REFIID iid,
                               void** out) const;

  private:
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

    platform::testing::CheckedModule module_;
    GetClassObject get_class_object_ = nullptr;
};

// SHCreateStreamOnFileEx(STGM_READ | STGM_SHARE_DENY_NONE) on `path`: the stream the shell
// opens for a handler, which locks nothing.
HRESULT open_shell_stream(const std::wstring& path, platform::ComPtr<IStream>& out);

// A directory of its own under the temporary directory, removed with what it holds.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};
