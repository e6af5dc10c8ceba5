#include "shell_lookup.h"

#include <propsys.h>
#include <shlwapi.h>

#include <string>

#include "class_lookup.h"

namespace {

// Where the shell finds each kind for a file type: a handler such as a thumbnail provider or a
// preview handler is named by the default value of the file type's ShellEx\{its interface id}
// key; a property handler (shell_ex null) by the property system's PropertyHandlers key.
struct KindLookup {
    HandlerKind kind;
    const char* name;
    const wchar_t* shell_ex;
};

constexpr KindLookup kKindLookups[] = {
#define TESSARY_KIND_LOOKUP(enumerator, name, shell_ex) {HandlerKind::enumerator, name, shell_ex},
    TESSARY_FOR_EACH_SHELL_HANDLER_KIND(TESSARY_KIND_LOOKUP)
#undef TESSARY_KIND_LOOKUP
};

const KindLookup* lookup_of(HandlerKind kind) {
    for (const KindLookup& lookup : kKindLookups) {
        if (lookup.kind == kind) {
            return &lookup;
        }
    }
    return nullptr;
}

constexpr wchar_t kPropertyHandlersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\";

// The default value of `root`\`subkey` as a class id.
bool read_class(HKEY root, const std::wstring& subkey, CLSID* out) {
    wchar_t text[64];
    DWORD size = sizeof text;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ || size < sizeof(wchar_t) ||
        size % sizeof(wchar_t) != 0) {
        return false;
    }
    text[size / sizeof(wchar_t) - 1] = L'\0';
    return SUCCEEDED(CLSIDFromString(text, out));
}

// `subkey`'s class id as HKEY_CLASSES_ROOT gives it on Windows: from the user's own classes when
// they hold the key, else from the classes root (which on Wine is the machine's classes alone).
bool read_merged_class(HKEY user, const std::wstring& subkey, CLSID* out) {
    return (user && read_class(user, subkey, out)) || read_class(HKEY_CLASSES_ROOT, subkey, out);
}

}  // namespace

const char* handler_kind_name(HandlerKind kind) {
    const KindLookup* lookup = lookup_of(kind);
    return lookup ? lookup->name : nullptr;
}

HRESULT registered_handler(HandlerKind kind, const wchar_t* extension, CLSID* out) {
    const KindLookup* lookup = lookup_of(kind);
    if (!lookup) {
        return E_INVALIDARG;
    }
    const std::wstring ext(extension);
    bool found = false;
    if (!lookup->shell_ex) {
        found = read_class(HKEY_LOCAL_MACHINE, kPropertyHandlersKey + ext, out);
    } else {
        const std::wstring shell_ex = std::wstring(L"\\") + lookup->shell_ex;
        const platform::RegKey user = user_classes();
        found = read_merged_class(user.get(), ext + shell_ex, out) ||
                read_merged_class(user.get(), L"SystemFileAssociations\\" + ext + shell_ex, out);
    }
    return found ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT create_handler(HandlerKind kind, const wchar_t* path, REFIID iid, void** out) {
    *out = nullptr;
    const wchar_t* extension = PathFindExtensionW(path);
    CLSID clsid;
    HRESULT hr = registered_handler(kind, extension, &clsid);
    if (FAILED(hr)) {
        return hr;
    }
    platform::ComPtr<IInitializeWithStream> init;
    hr = create_class_instance(clsid, IID_IInitializeWithStream,
                               reinterpret_cast<void**>(init.put()));
    if (FAILED(hr)) {
        return hr;
    }
    return initialize_with_file(init.get(), path, iid, out);
}

HRESULT open_shell_stream(const wchar_t* path, platform::ComPtr<IStream>& out) {
    return SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                  FALSE, nullptr, out.put());
}

HRESULT initialize_with_file(IInitializeWithStream* handler, const wchar_t* path, REFIID iid,
                             void** out) {
    *out = nullptr;
    platform::ComPtr<IStream> stream;
    HRESULT hr = open_shell_stream(path, stream);
    if (FAILED(hr)) {
        return hr;
    }
    hr = handler->Initialize(stream.get(), STGM_READ);
    if (FAILED(hr)) {
        return hr;
    }
    return handler->QueryInterface(iid, out);
}
