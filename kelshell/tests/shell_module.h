// The kelshell.dll beside the test program, loaded as the shell loads a handler's module, and
// scratch folders for the drawings the tests write.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "platform/handles.h"
#include "platform/testing/server_module.h"
#include "platform/testing/temp_directory.h"
#include "shell_lookup.h"

using platform::testing::ScratchDirectory;

class ShellModule {
  public:
    ShellModule();
    ShellModule(const ShellModule&) = delete;
    ShellModule& operator=(const ShellModule&) = delete;

    bool ready() const { return server_.ready(); }
    // A new object of `clsid` through the module's class object, queried for `iid`.
    HRESULT create(REFCLSID clsid, REFIID iid, void** out) const {
        return server_.create(clsid, iid, out);
    }

    // Creates the handler and initialises it with a stream on `path`, as the shell does.
    template <class I>
    HRESULT create_initialized(REFCLSID clsid, const std::wstring& path,
                               platform::ComPtr<I>& out) const {
        return create_initialized(clsid, path, __uuidof(I), reinterpret_cast<void**>(out.put()));
    }
    HRESULT create_initialized(REFCLSID clsid, const std::wstring& path, REFIID iid,
                               void** out) const;

  private:
    platform::testing::ServerModule server_;
};
