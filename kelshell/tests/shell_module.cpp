#include "shell_module.h"

#include "shell_lookup.h"

#include <propsys.h>
#include <shlwapi.h>

ShellModule::ShellModule() {
    module_.reset(LoadLibraryW(platform::testing::beside_program(L"kelshell.dll").c_str()));
    if (module_) {
        get_class_object_ = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllGetClassObject")));
    }
}

HRESULT ShellModule::create(REFCLSID clsid, REFIID iid, void** out) const {
    if (!ready()) {
        return E_UNEXPECTED;
    }
    platform::ComPtr<IClassFactory> factory;
    const HRESULT hr =
        get_class_object_(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(nullptr, iid, out);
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
