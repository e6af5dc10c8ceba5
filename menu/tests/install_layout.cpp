#include "install_layout.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "install_set.h"

namespace {

#define WIDE_NAME(name) L"" name,
const wchar_t* const kInstallSet[] = {
    TESSARY_FOR_EACH_SUPPORT_FILE(WIDE_NAME) L"" TESSARY_FOLDER_SETTINGS_FILE,
};
#undef WIDE_NAME

bool copy_file(const std::wstring& source, const std::wstring& destination) {
    return CopyFileW(source.c_str(), destination.c_str(), TRUE) != FALSE;
}

}  // namespace

bool copy_install_set(const std::wstring& directory) {
    const std::wstring built = program_directory() + L"\\installset\\";
    for (const wchar_t* name : kInstallSet) {
        if (!copy_file(built + name, directory + L"\\" + name)) {
            return false;
        }
    }
    return true;
}

InstallLayout::InstallLayout(const LayoutOptions& options) {
    if (!root_.ready()) {
        return;
    }
    directory_ = root_.path() + L"\\Tessary Install Directory With A Long Name";
    if (!CreateDirectoryW(directory_.c_str(), nullptr)) {
        return;
    }
    const std::wstring built = program_directory();
    if (!copy_file(built + L"\\TessaryMenu.dll", module_path()) ||
        !place_sibling(options.probex, L"probex.dll") ||
        !place_sibling(options.kelinfo, L"kelinfo.dll")) {
        return;
    }
    if (options.install_set && !copy_install_set(directory_)) {
        return;
    }
    ready_ = module_.load(module_path()) && !short_module_path().empty() &&
             short_module_path() != module_path();
}

InstallLayout::~InstallLayout() {
    module_.unload();
}

bool InstallLayout::place_sibling(Sibling kind, const wchar_t* name) const {
    const std::wstring built = program_directory();
    const std::wstring destination = directory_ + L"\\" + name;
    switch (kind) {
        case Sibling::kAbsent:
            return true;
        case Sibling::kReal:
            return copy_file(built + L"\\" + name, destination);
        case Sibling::kFake:
            return copy_file(built + L"\\fake_sibling.dll", destination);
        case Sibling::kWithoutEntryPoints:
            return copy_file(built + L"\\fake_sibling_bare.dll", destination);
    }
    return false;
}

std::wstring InstallLayout::short_directory() const {
    const std::wstring path = short_module_path();
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring InstallLayout::short_module_path() const {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(module_path().c_str(), buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"";
    }
    return std::wstring(buffer, length);
}

HRESULT InstallLayout::create_menu(REFIID iid, void** out) const {
    return module_.create(CLSID_Tessary_Menu, iid, out);
}

bool InstallLayout::enter_module_path() const {
    const std::wstring key = L"CLSID\\" + guid_text(CLSID_Tessary_Menu) + L"\\InprocServer32";
    const std::wstring value = short_module_path();
    return RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                        static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool InstallLayout::set_sibling_result(const wchar_t* name, const char* entry_point,
                                       HRESULT code) const {
    const std::wstring path = directory_ + L"\\" + name + L"." +
                              std::wstring(entry_point, entry_point + strlen(entry_point));
    std::ofstream file(ansi(path));
    file << std::hex << static_cast<unsigned long>(code) << "\n";
    return static_cast<bool>(file);
}

std::string InstallLayout::sibling_calls() const {
    const std::string calls = file_contents(directory_ + L"\\calls.txt");
    return calls == "<missing>" ? "" : calls;
}

std::string ansi(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text) {
        result += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return result;
}

std::string file_contents(const std::wstring& path) {
    std::ifstream file(ansi(path), std::ios::binary);
    if (!file) {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
