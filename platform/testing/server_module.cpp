#include "platform/testing/server_module.h"

#include "platform/handles.h"
#include "platform/testing/program_directory.h"
#include "platform/testing/temp_directory.h"

namespace platform::testing {

std::wstring guid_text(REFGUID guid) {
    wchar_t text[40];
    return StringFromGUID2(guid, text, 40) == 0 ? std::wstring() : std::wstring(text);
}

bool ServerModule::load(const std::wstring& path) {
    unload();
    module_.reset(LoadLibraryW(path.c_str()));
    if (!module_) {
        return false;
    }
    can_unload_now_ = export_of<NoArguments>(module_.get(), "DllCanUnloadNow");
    get_class_object_ = export_of<GetClassObject>(module_.get(), "DllGetClassObject");
    register_server_ = export_of<NoArguments>(module_.get(), "DllRegisterServer");
    unregister_server_ = export_of<NoArguments>(module_.get(), "DllUnregisterServer");
    return ready();
}

void ServerModule::unload() {
    can_unload_now_ = nullptr;
    get_class_object_ = nullptr;
    register_server_ = nullptr;
    unregister_server_ = nullptr;
    module_.reset();
}

HRESULT ServerModule::can_unload_now() const {
    return ready() ? can_unload_now_() : E_UNEXPECTED;
}

HRESULT ServerModule::get_class_object(REFCLSID clsid, REFIID iid, void** out) const {
    return ready() ? get_class_object_(clsid, iid, out) : E_UNEXPECTED;
}

HRESULT ServerModule::register_server() const {
    return ready() ? register_server_() : E_UNEXPECTED;
}

HRESULT ServerModule::unregister_server() const {
    return ready() ? unregister_server_() : E_UNEXPECTED;
}

HRESULT ServerModule::create(REFCLSID clsid, REFIID iid, void** out) const {
    ComPtr<IClassFactory> factory;
    const HRESULT hr = get_class_object(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(nullptr, iid, out);
}

ServerCopy::ServerCopy(const wchar_t* name, const wchar_t* folder, const wchar_t* subfolder) {
    static LONG counter = 0;
    const std::wstring& temp = process_temp_directory();
    const std::wstring source = beside_program(name);
    if (temp.empty() || source.empty()) {
        return;
    }
    root_ = temp + L"\\" + folder + L" " + std::to_wstring(InterlockedIncrement(&counter));
    if (!CreateDirectoryW(root_.c_str(), nullptr)) {
        root_.clear();
        return;
    }
    directory_ = root_;
    if (subfolder) {
        directory_ += std::wstring(L"\\") + subfolder;
        if (!CreateDirectoryW(directory_.c_str(), nullptr)) {
            directory_.clear();
            return;
        }
    }
    path_ = directory_ + L"\\" + name;
    if (!CopyFileW(source.c_str(), path_.c_str(), TRUE)) {
        path_.clear();
        return;
    }
    load(path_);
}

ServerCopy::~ServerCopy() {
    unload();
    if (!path_.empty()) {
        DeleteFileW(path_.c_str());
    }
    if (!directory_.empty() && directory_ != root_) {
        RemoveDirectoryW(directory_.c_str());
    }
    if (!root_.empty()) {
        RemoveDirectoryW(root_.c_str());
    }
}

std::wstring ServerCopy::directory() const {
    return path_.substr(0, path_.find_last_of(L'\\'));
}

std::wstring ServerCopy::short_path() const {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path_.c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace platform::testing
