#include "class_lookup.h"

#include <string>

namespace {

// The module registered for `clsid` in the user's own classes (InprocServer32's default value,
// a string of at most MAX_PATH - 1 characters; a longer one is refused, never cut).
bool user_server_path(REFCLSID clsid, wchar_t (&path)[MAX_PATH]) {
    const platform::RegKey user = user_classes();
    wchar_t class_text[40];
    if (!user || StringFromGUID2(clsid, class_text, 40) == 0) {
        return false;
    }
    const std::wstring subkey = std::wstring(L"CLSID\\") + class_text + L"\\InprocServer32";
    platform::RegKey key;
    if (RegOpenKeyExW(user.get(), subkey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof path;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ || size < sizeof(wchar_t) || size % sizeof(wchar_t) != 0) {
        return false;
    }
    const size_t length = size / sizeof(wchar_t);
    if (path[length - 1] != L'\0') {
        if (length == MAX_PATH) {
            return false;
        }
        path[length] = L'\0';
    }
    return path[0] != L'\0';
}

}  // namespace

platform::RegKey user_classes() {
    platform::RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS) {
        key.reset();
    }
    return key;
}

HRESULT create_class_instance(REFCLSID clsid, REFIID iid, void** out) {
    wchar_t path[MAX_PATH];
    if (!user_server_path(clsid, path)) {
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    }
    const HMODULE module = LoadLibraryW(path);
    if (!module) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!get_class_object) {
        return CO_E_ERRORINDLL;
    }
    platform::ComPtr<IClassFactory> factory;
    const HRESULT hr =
        get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) {
        return hr;
    }
    return factory->CreateInstance(nullptr, iid, out);
}
