#include "shell_module.h"

#include "shell_lookup.h"

#include <propsys.h>
#include <shlwapi.h>

#include "platform/testing/program_directory.h"

ShellModule::ShellModule() {
    server_.load(platform::testing::beside_program(L"kelshell.dll"));
}

HRESULT ShellModule::create_initialized(REFCLSID clsid, const std::wstring& path, REFIID iid,
                                        void** out) const {
    *out = nullptr;
    platform::ComPtr<IInitializeWithStream> init;
    HRESULT hr = create(clsid, IID_IInitializeWithStream, reinterpret_cast<void**>(init.put()));
    if (FAILED(hr)) {
        return hr;
    }
    return initialize_with_file(init.get(), path.c_str(), iid, out);
}
