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

namespace {

// The one scratch machine key of the process, while a scratch root uses it.
struct ScratchMachine {
    wchar_t path[160] = {};
    RegKey machine;
    RegKey classes;
    int users = 0;
};

ScratchMachine scratch_machine;

constexpr wchar_t kScratchClasses[] = L"SOFTWARE\\Classes";

bool acquire_scratch_machine() {
    ScratchMachine& scratch = scratch_machine;
    if (scratch.users > 0) {
        ++scratch.users;
        return true;
    }
    static LONG counter = 0;
    swprintf(scratch.path, 160, L"Software\\Tessary Tests\\machine %lu %lu %ld",
             GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&counter));
    // Another test program ending at the same moment may be deleting the shared parent key,
    // which it found empty; a key created under it then fails (ERROR_KEY_DELETED), and a
    // second try creates the parent afresh.
    LONG status = ERROR_KEY_DELETED;
    for (int attempt = 0; attempt < 5 && status != ERROR_SUCCESS; ++attempt) {
        status = RegCreateKeyExW(HKEY_CURRENT_USER, scratch.path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, scratch.machine.put(), nullptr);
    }
    if (status != ERROR_SUCCESS ||
        RegCreateKeyExW(scratch.machine.get(), kScratchClasses, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, scratch.classes.put(), nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch.machine.get()) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch.classes.get()) != ERROR_SUCCESS) {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        scratch.classes.reset();
        scratch.machine.reset();
        SHDeleteKeyW(HKEY_CURRENT_USER, scratch.path);
        return false;
    }
    scratch.users = 1;
    return true;
}

void release_scratch_machine() {
    ScratchMachine& scratch = scratch_machine;
    if (--scratch.users > 0) {
        return;
    }
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    scratch.classes.reset();
    scratch.machine.reset();
    SHDeleteKeyW(HKEY_CURRENT_USER, scratch.path);
    // Fails, as it should, while another test still has its scratch key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tessary Tests");
}

// Whether the dumped line `line` lies at or below `path` (which ends in no separator).
bool at_or_below(const std::string& line, const std::string& path) {
    if (line.size() < path.size() || _strnicmp(line.c_str(), path.c_str(), path.size()) != 0) {
        return false;
    }
    return line.size() == path.size() || line[path.size()] == '\\' || line[path.size()] == ':';
}

// `dump` without the scratch classes below SOFTWARE, and without SOFTWARE when nothing else is
// left in it.
std::string without_scratch_classes(const std::string& dump) {
    std::vector<std::string> kept;
    bool software_holds_more = false;
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start);
        start = end == std::string::npos ? dump.size() : end + 1;
        if (at_or_below(line, "SOFTWARE\\Classes")) {
            continue;
        }
        if (at_or_below(line, "SOFTWARE") && _stricmp(line.c_str(), "SOFTWARE") != 0) {
            software_holds_more = true;
        }
        kept.push_back(line);
    }
    std::string out;
    for (const std::string& line : kept) {
        if (!software_holds_more && _stricmp(line.c_str(), "SOFTWARE") == 0) {
            continue;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

ScratchRegistryRoot::ScratchRegistryRoot(HKEY predefined) : predefined_(predefined) {
    if (!acquire_scratch_machine()) {
        return;
    }
    const HKEY scratch = predefined == HKEY_CLASSES_ROOT ? scratch_machine.classes.get()
                                                         : scratch_machine.machine.get();
    ready_ = RegOpenKeyExW(scratch, nullptr, 0, KEY_ALL_ACCESS, key_.put()) == ERROR_SUCCESS;
    if (!ready_) {
        release_scratch_machine();
    }
}

ScratchRegistryRoot::~ScratchRegistryRoot() {
    if (!ready_) {
        return;
    }
    key_.reset();
    release_scratch_machine();
}

std::string ScratchRegistryRoot::dump() const {
    const std::string out = dump_registry(key_.get());
    return predefined_ == HKEY_LOCAL_MACHINE ? without_scratch_classes(out) : out;
}

std::string ScratchRegistryRoot::dump(const wchar_t* subkey) const {
    const std::string out = dump_registry(key_.get(), subkey);
    return predefined_ == HKEY_LOCAL_MACHINE ? without_scratch_classes(out) : out;
}

ScratchCurrentUser::ScratchCurrentUser() {
    static LONG counter = 0;
    swprintf(path_, 160, L"Software\\Tessary Tests\\user %lu %lu %ld", GetCurrentProcessId(),
             GetTickCount(), InterlockedIncrement(&counter));
    ready_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             key_.put(), nullptr) == ERROR_SUCCESS &&
             RegOverridePredefKey(HKEY_CURRENT_USER, key_.get()) == ERROR_SUCCESS;
}

ScratchCurrentUser::~ScratchCurrentUser() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    key_.reset();
    SHDeleteKeyW(HKEY_CURRENT_USER, path_);
    // Fails, as it should, while another test still has its scratch key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tessary Tests");
}

}  // namespace platform::testing
