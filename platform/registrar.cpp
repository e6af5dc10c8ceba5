#include "platform/registrar.h"

#include <shlwapi.h>

#include <cwchar>
#include <new>

#include "platform/handles.h"
#include "platform/registry.h"
#include "platform/registry_script.h"
#include "platform/result.h"
#include "platform/text.h"

namespace platform {
namespace {

enum class Pass { kRegister, kUnregister };

bool is_missing(LONG code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Walks the entries of a checked script in either direction, acting on the keys as it goes.
class Processor {
  public:
    Processor(const RegistryScript& script, RegistrationScope scope)
        : entries_(script.entries()), count_(script.count()), scope_(scope) {}

    HRESULT run_all(Pass pass) {
        HRESULT first_failure = S_OK;
        RegKey classes;
        for (size_t root = 0; root < count_; root = entries_[root].end) {
            if (skipped(entries_[root])) {
                continue;
            }
            HKEY hive = scope_root(scope_);
            if (entries_[root].root == ScriptRoot::kClassesRoot) {
                // Opened once, by the first block that needs it. Unregistration finds nothing
                // to remove where the scope has no classes key.
                if (!classes) {
                    const HRESULT opened = open_classes(scope_, KEY_READ | KEY_WRITE,
                                                        pass == Pass::kRegister, classes);
                    if (FAILED(opened)) {
                        RETURN_HR_IF(opened, pass == Pass::kRegister);
                        if (SUCCEEDED(first_failure) &&
                            !is_missing(static_cast<LONG>(HRESULT_CODE(opened)))) {
                            first_failure = TRACED(opened);
                        }
                        continue;
                    }
                }
                hive = classes.get();
            }
            const HRESULT hr = children(root, hive, pass);
            if (FAILED(hr)) {
                if (pass == Pass::kRegister) {
                    children(root, hive, Pass::kUnregister);
                    return hr;
                }
                if (SUCCEEDED(first_failure)) {
                    first_failure = hr;
                }
            }
        }
        return first_failure;
    }

  private:
    // What a user's registration leaves out.
    bool skipped(const ScriptEntry& entry) const {
        return scope_ == RegistrationScope::kUser && entry.machine_only;
    }

    HRESULT children(size_t parent_entry, HKEY parent, Pass pass) {
        HRESULT first_failure = S_OK;
        for (size_t child = parent_entry + 1; child < entries_[parent_entry].end;
             child = entries_[child].end) {
            if (skipped(entries_[child])) {
                continue;
            }
            const HRESULT hr = entries_[child].kind == EntryKind::kValue
                                   ? value(entries_[child], parent, pass)
                                   : key(child, parent, pass);
            if (FAILED(hr)) {
                // A failed registration is undone from the root, so there is no point going on.
                if (pass == Pass::kRegister) {
                    return hr;
                }
                if (SUCCEEDED(first_failure)) {
                    first_failure = hr;
                }
            }
        }
        return first_failure;
    }

    static HRESULT value(const ScriptEntry& entry, HKEY parent, Pass pass) {
        if (pass == Pass::kRegister) {
            return entry.type == ValueType::kDword ? set_dword(parent, entry.name, entry.number)
                                                   : set_string(parent, entry.name, entry.data);
        }
        const LONG code = RegDeleteValueW(parent, entry.name);
        if (code == ERROR_SUCCESS || is_missing(code)) {
            return S_OK;
        }
        return TRACED(hresult_from_error(code));
    }

    static HRESULT set_string(HKEY key, const wchar_t* value_name, const wchar_t* data) {
        const size_t bytes = (wcslen(data) + 1) * sizeof(wchar_t);
        const LONG code =
            RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                           static_cast<DWORD>(bytes));
        return code == ERROR_SUCCESS ? S_OK : TRACED(hresult_from_error(code));
    }

    static HRESULT set_dword(HKEY key, const wchar_t* value_name, DWORD data) {
        const LONG code = RegSetValueExW(key, value_name, 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&data), sizeof data);
        return code == ERROR_SUCCESS ? S_OK : TRACED(hresult_from_error(code));
    }

    static HRESULT delete_tree(HKEY parent, const wchar_t* key_name) {
        const DWORD code = SHDeleteKeyW(parent, key_name);
        if (code == ERROR_SUCCESS || is_missing(static_cast<LONG>(code))) {
            return S_OK;
        }
        return TRACED(hresult_from_error(code));
    }

    HRESULT key(size_t index, HKEY parent, Pass pass) {
        const ScriptEntry& entry = entries_[index];
        if (pass == Pass::kRegister) {
            if (entry.flag == KeyFlag::kForceRemove) {
                RETURN_IF_FAILED(delete_tree(parent, entry.name));
            }
            RegKey key;
            RETURN_IF_FAILED(hresult_from_error(
                RegCreateKeyExW(parent, entry.name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr)));
            if (entry.data) {
                RETURN_IF_FAILED(set_string(key.get(), nullptr, entry.data));
            }
            return children(index, key.get(), Pass::kRegister);
        }

        if (entry.flag == KeyFlag::kForceRemove) {
            return delete_tree(parent, entry.name);
        }
        RegKey key;
        const LONG opened = RegOpenKeyExW(parent, entry.name, 0, KEY_READ | KEY_WRITE, key.put());
        if (opened != ERROR_SUCCESS) {
            return is_missing(opened) ? S_OK : TRACED(hresult_from_error(opened));
        }
        HRESULT hr = children(index, key.get(), Pass::kUnregister);
        if (entry.flag == KeyFlag::kNoRemove) {
            return hr;
        }
        DWORD subkeys = 0;
        const LONG queried =
            RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        key.reset();
        if (queried != ERROR_SUCCESS) {
            const HRESULT failed = TRACED(hresult_from_error(queried));
            return SUCCEEDED(hr) ? failed : hr;
        }
        // A key that keeps subkeys of someone else's stays.
        if (subkeys == 0) {
            const LONG deleted = RegDeleteKeyW(parent, entry.name);
            if (!is_missing(deleted) && deleted != ERROR_SUCCESS) {
                const HRESULT failed = TRACED(hresult_from_error(deleted));
                if (SUCCEEDED(hr)) {
                    hr = failed;
                }
            }
        }
        return hr;
    }

    const ScriptEntry* entries_;
    size_t count_;
    RegistrationScope scope_;
};

}  // namespace

HRESULT run_script(const wchar_t* script, size_t length, const Replacement* replacements,
                   size_t replacement_count, ScriptMode mode, RegistrationScope scope) {
    RETURN_HR_IF(E_POINTER, !script && length != 0);
    RegistryScript parsed;
    // The parser leaves the trace of a refused script where the rule that refused it is checked.
    switch (parsed.parse(script, length, replacements, replacement_count)) {
        case ScriptError::kNone:
            break;
        case ScriptError::kOutOfMemory:
            return E_OUTOFMEMORY;
        case ScriptError::kMalformed:
            return kMalformedScript;
    }
    return Processor(parsed, scope)
        .run_all(mode == ScriptMode::kRegister ? Pass::kRegister : Pass::kUnregister);
}

HRESULT run_script_resource(HINSTANCE instance, UINT id, const Replacement* replacements,
                            size_t replacement_count, ScriptMode mode, RegistrationScope scope) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), L"REGISTRY");
    RETURN_LAST_ERROR_IF(!found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    RETURN_LAST_ERROR_IF(!data);
    const DWORD size = SizeofResource(instance, found);
    const auto* bytes = static_cast<const unsigned char*>(data);

    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        RETURN_HR_IF(kMalformedScript, size % 2 != 0);
        const size_t length = size / 2 - 1;
        WideText text(new (std::nothrow) wchar_t[length + 1]);
        RETURN_IF_NULL_ALLOC(text);
        for (size_t i = 0; i < length; ++i) {
            text[i] = static_cast<wchar_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
        }
        return run_script(text.get(), length, replacements, replacement_count, mode, scope);
    }
    if (size == 0) {
        return run_script(L"", 0, replacements, replacement_count, mode, scope);
    }
    const char* ansi = static_cast<const char*>(data);
    const int needed = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(size), nullptr, 0);
    RETURN_HR_IF(kMalformedScript, needed <= 0);
    WideText text(new (std::nothrow) wchar_t[static_cast<size_t>(needed)]);
    RETURN_IF_NULL_ALLOC(text);
    if (MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(size), text.get(), needed) !=
        needed) {
        return TRACED(kMalformedScript);
    }
    return run_script(text.get(), static_cast<size_t>(needed), replacements, replacement_count,
                      mode, scope);
}

}  // namespace platform
