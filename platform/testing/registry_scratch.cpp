#include "platform/testing/registry_scratch.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform::testing {
namespace {

void dump_key(HKEY key, const std::string& path, std::string& out) {
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD name_length = 512;
        BYTE data[4096];
        DWORD data_size = sizeof data - 2;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &data_size) !=
            ERROR_SUCCESS) {
            break;
        }
        data[data_size] = 0;
        data[data_size + 1] = 0;
        std::string shown = "<type " + std::to_string(type) + ">";
        if (type == REG_SZ) {
            shown = narrow(reinterpret_cast<wchar_t*>(data));
        } else if (type == REG_DWORD && data_size == sizeof(DWORD)) {
            DWORD number;
            memcpy(&number, data, sizeof number);
            shown = "dword:" + std::to_string(number);
        }
        values.push_back(path + ":" + (name[0] ? narrow(name) : "@") + "=" + shown);
    }
    std::sort(values.begin(), values.end());
    for (const std::string& line : values) {
        out += line + "\n";
    }
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD name_length = 512;
        if (RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        children.emplace_back(name);
    }
    std::sort(children.begin(), children.end());
    for (const std::wstring& name : children) {
        RegKey child;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.put()) != ERROR_SUCCESS) {
            continue;
        }
        const std::string child_path =
            path.empty() ? narrow(name.c_str()) : path + "\\" + narrow(name.c_str());
        out += child_path + "\n";
        dump_key(child.get(), child_path, out);
    }
}

}  // namespace

std::string narrow(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) {
        out += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return out;
}

std::string dump_registry(HKEY key) {
    std::string out;
    dump_key(key, "", out);
    return out;
}

std::string dump_registry(HKEY key, const wchar_t* subkey) {
    RegKey opened;
    if (RegOpenKeyExW(key, subkey, 0, KEY_READ, opened.put()) != ERROR_SUCCESS) {
        return "";
    }
    const std::string path = narrow(subkey);
    std::string out = path + "\n";
    dump_key(opened.get(), path, out);
    return out;
}

ScratchRegistryRoot::ScratchRegistryRoot(HKEY predefined) : predefined_(predefined) {
    static LONG counter = 0;
    swprintf(path_, 160, L"Software\\Tessary Tests\\%ls %lu %lu %ld",
             predefined == HKEY_CLASSES_ROOT ? L"classes" : L"machine", GetCurrentProcessId(),
             GetTickCount(), InterlockedIncrement(&counter));
    // Another test program ending at the same moment may be deleting the shared parent key,
    // which it found empty; a key created under it then fails (ERROR_KEY_DELETED), and a
    // second try creates the parent afresh.
    LONG status = ERROR_KEY_DELETED;
    for (int attempt = 0; attempt < 5 && status != ERROR_SUCCESS; ++attempt) {
        status = RegCreateKeyExW(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 key_.put(), nullptr);
    }
    if (status != ERROR_SUCCESS) {
        return;
    }
    ready_ = RegOverridePredefKey(predefined_, key_.get()) == ERROR_SUCCESS;
}

ScratchRegistryRoot::~ScratchRegistryRoot() {
    RegOverridePredefKey(predefined_, nullptr);
    key_.reset();
    SHDeleteKeyW(HKEY_CURRENT_USER, path_);
    // Fails, as it should, while another test still has its scratch key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tessary Tests");
}

}  // namespace platform::testing
