#include "platform/type_library.h"

#include <ole2.h>

#include <cwchar>

#include "platform/handles.h"
#include "platform/module_path.h"
#include "platform/result.h"

namespace platform {
namespace {

// The library and the path it was found at.
HRESULT load_module_type_library(HINSTANCE instance, wchar_t* path, ComPtr<ITypeLib>& library) {
    RETURN_IF_FAILED(module_path(instance, path, MAX_PATH));
    const HRESULT from_module = LoadTypeLib(path, library.put());
    if (SUCCEEDED(from_module)) {
        return S_OK;
    }
    // Everything from the file name's last dot is replaced; a name without one gains ".tlb".
    wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    wchar_t* dot = wcsrchr(name, L'.');
    const size_t stem = static_cast<size_t>((dot ? dot : name + wcslen(name)) - path);
    static const wchar_t kExtension[] = L".tlb";
    RETURN_HR_IF(from_module, stem + wcslen(kExtension) + 1 > MAX_PATH);
    wcscpy(path + stem, kExtension);
    const HRESULT from_file = LoadTypeLib(path, library.put());
    return FAILED(from_file) ? TRACED(from_file) : from_file;
}

// oleaut32's export `name`, of the type `Function`; oleaut32 is loaded, as the modules import it.
template <typename Function>
HRESULT oleaut32_function(const char* name, Function& out) {
    out = nullptr;
    const HMODULE oleaut32 = GetModuleHandleW(L"oleaut32.dll");
    RETURN_LAST_ERROR_IF(!oleaut32);
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(oleaut32, name)));
    return out ? S_OK : TRACED(hresult_from_last_error());
}

using RegisterForUser = HRESULT(STDAPICALLTYPE*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterForUser = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);

}  // namespace

HRESULT register_type_library(HINSTANCE instance, RegistrationScope scope) {
    wchar_t path[MAX_PATH];
    ComPtr<ITypeLib> library;
    RETURN_IF_FAILED(load_module_type_library(instance, path, library));
    wchar_t help_directory[MAX_PATH];
    wcscpy(help_directory, path);
    wchar_t* last_separator = wcsrchr(help_directory, L'\\');
    if (last_separator) {
        *last_separator = L'\0';
    }
    HRESULT hr;
    if (scope == RegistrationScope::kUser) {
        RegisterForUser register_for_user;
        RETURN_IF_FAILED(oleaut32_function("RegisterTypeLibForUser", register_for_user));
        hr = register_for_user(library.get(), path, help_directory);
    } else {
        hr = RegisterTypeLib(library.get(), path, help_directory);
    }
    return FAILED(hr) ? TRACED(hr) : hr;
}

HRESULT unregister_type_library(HINSTANCE instance, RegistrationScope scope) {
    wchar_t path[MAX_PATH];
    ComPtr<ITypeLib> library;
    RETURN_IF_FAILED(load_module_type_library(instance, path, library));
    UnregisterForUser unregister_for_user = nullptr;
    if (scope == RegistrationScope::kUser) {
        RETURN_IF_FAILED(oleaut32_function("UnRegisterTypeLibForUser", unregister_for_user));
    }
    TLIBATTR* attributes = nullptr;
    RETURN_IF_FAILED(library->GetLibAttr(&attributes));
    const auto unregister = unregister_for_user ? unregister_for_user : &UnRegisterTypeLib;
    const HRESULT hr = unregister(attributes->guid, attributes->wMajorVerNum,
                                  attributes->wMinorVerNum, attributes->lcid, attributes->syskind);
    library->ReleaseTLibAttr(attributes);
    return FAILED(hr) ? TRACED(hr) : hr;
}

}  // namespace platform
