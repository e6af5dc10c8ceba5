#include "loaded_module.h"

#include <shellapi.h>

#include "platform/handles.h"
#include "platform/testing/temp_directory.h"

namespace {

std::wstring own_directory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"";
    }
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

template <class Function>
Function export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

LoadedModule::LoadedModule() {
    static LONG counter = 0;
    const std::wstring& temp = platform::testing::process_temp_directory();
    if (temp.empty()) {
        return;
    }
    root_ = temp + L"\\Tessary kelinfo test " + std::to_wstring(InterlockedIncrement(&counter));
    const std::wstring directory = root_ + L"\\Program Files With A Long Name";
    if (!CreateDirectoryW(root_.c_str(), nullptr) ||
        !CreateDirectoryW(directory.c_str(), nullptr)) {
        return;
    }
    path_ = directory + L"\\kelinfo.dll";
    const std::wstring source = own_directory() + L"\\kelinfo.dll";
    if (!CopyFileW(source.c_str(), path_.c_str(), TRUE)) {
        return;
    }
    module_.reset(LoadLibraryW(path_.c_str()));
    if (!module_) {
        return;
    }
    can_unload_now_ = export_of<NoArguments>(module_.get(), "DllCanUnloadNow");
    get_class_object_ = export_of<GetClassObject>(module_.get(), "DllGetClassObject");
    register_server_ = export_of<NoArguments>(module_.get(), "DllRegisterServer");
    unregister_server_ = export_of<NoArguments>(module_.get(), "DllUnregisterServer");
}

LoadedModule::~LoadedModule() {
    module_.reset();
    if (!path_.empty()) {
        DeleteFileW(path_.c_str());
    }
    if (!root_.empty()) {
        RemoveDirectoryW((root_ + L"\\Program Files With A Long Name").c_str());
        RemoveDirectoryW(root_.c_str());
    }
}

std::wstring LoadedModule::directory() const {
    return path_.substr(0, path_.find_last_of(L'\\'));
}

std::wstring LoadedModule::short_path() const {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path_.c_str(), buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"";
    }
    return std::wstring(buffer, length);
}

HRESULT LoadedModule::create_kel_props(IKelProps** out) const {
    platform::ComPtr<IClassFactory> factory;
    const HRESULT hr = get_class_object(CLSID_KelProps, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(nullptr, IID_IKelProps, reinterpret_cast<void**>(out));
}

HRESULT LoadedModule::create(REFCLSID clsid, REFIID iid, void** out) const {
    platform::ComPtr<IClassFactory> factory;
    const HRESULT hr = get_class_object(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(nullptr, iid, out);
}

std::wstring guid_text(REFGUID guid) {
    wchar_t text[40];
    if (StringFromGUID2(guid, text, 40) == 0) {
        return L"";
    }
    return text;
}
