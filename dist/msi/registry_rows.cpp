// registry_rows OUT SCRIPT ROW_PREFIX COMPONENT FILE_ID [NAME=VALUE]...: reads one of a module's
// registration scripts with the registrar's own parser and writes the rows it would register as
// rows of a Windows Installer package's Registry table (archive text, tab-separated, UTF-8, one a
// line, without the table's header), so that the package writes and removes them itself instead
// of calling the module. Rows are keyed ROW_PREFIX1, ROW_PREFIX2, ... and belong to COMPONENT.
//
// %MODULE% becomes [!FILE_ID], the short path of the installed file: the registrar writes the
// module's short path, and Windows Installer formats [!key] as the short path of the file whose
// File table key it is. Every other %NAME% is given as NAME=VALUE. The table's Key, Name and
// Value columns are Formatted text, so brackets of the script's own text are escaped ([\[] and
// [\]]); braces that enclose no brackets, as in class ids, are kept as written. A string value
// that begins with # is written ## (a leading # marks a number), a DWORD as #N.
//
// A key with a default value gives a row without a name; a named value a row with its name; a
// key with neither a value nor a child (an empty marker key such as Programmable) a row named *,
// which creates the key and removes it with the product. The script's NoRemove keys are parents
// only: Windows Installer removes a key it wrote to once its last value is gone, and keeps a key
// that still holds anything else.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry_script.h"

namespace {

// Stands for the module's path while the script is parsed, so that the path's own bracketed
// form is not escaped with the script's text. A private-use character no script holds.
constexpr wchar_t kModuleMark = 0xE000;

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
    return bytes;
}

// Formatted text of the script's TEXT.
std::wstring formatted(const wchar_t* text, const std::wstring& file_id) {
    std::wstring out;
    for (const wchar_t* c = text; *c; ++c) {
        switch (*c) {
            case kModuleMark:
                out += L"[!" + file_id + L"]";
                break;
            case L'[':
                out += L"[\\[]";
                break;
            case L']':
                out += L"[\\]]";
                break;
            default:
                out += *c;
        }
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 6) {
        std::fputs("usage: registry_rows OUT SCRIPT ROW_PREFIX COMPONENT FILE_ID [NAME=VALUE]...\n",
                   stderr);
        return 2;
    }
    const std::wstring file_id = argv[5];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        std::fprintf(stderr, "registry_rows: cannot read %ls\n", argv[2]);
        return 1;
    }
    const std::wstring script = widen(bytes);

    const wchar_t module_mark[] = {kModuleMark, 0};
    std::vector<std::wstring> names, values;
    for (int i = 6; i < argc; ++i) {
        const std::wstring pair = argv[i];
        const size_t equals = pair.find(L'=');
        if (equals == std::wstring::npos) {
            std::fprintf(stderr, "registry_rows: %ls is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        names.push_back(pair.substr(0, equals));
        values.push_back(pair.substr(equals + 1));
    }
    std::vector<platform::Replacement> replacements{{L"MODULE", module_mark}};
    for (size_t i = 0; i < names.size(); ++i) {
        replacements.push_back({names[i].c_str(), values[i].c_str()});
    }

    platform::RegistryScript parsed;
    if (parsed.parse(script.data(), script.size(), replacements.data(), replacements.size()) !=
        platform::ScriptError::kNone) {
        std::fprintf(stderr, "registry_rows: %ls is not a registration script\n", argv[2]);
        return 1;
    }

    // The path of every key from its root block down, kept as a stack of (end, path length).
    const std::wstring prefix = argv[3], component = argv[4];
    std::string out;
    size_t rows = 0;
    const auto row = [&](int root, const std::wstring& key, const std::wstring& name,
                         const std::wstring& value) {
        out += narrow(prefix + std::to_wstring(++rows) + L"\t" + std::to_wstring(root) + L"\t" +
                      key + L"\t" + name + L"\t" + value + L"\t" + component + L"\n");
    };
    const auto string_value = [&](const wchar_t* text) {
        const std::wstring value = formatted(text, file_id);
        return !value.empty() && value[0] == L'#' ? L"#" + value : value;
    };
    const platform::ScriptEntry* entries = parsed.entries();
    // Windows Installer's roots: 0 the classes root (HKLM\Software\Classes in a per-machine
    // install), 2 HKEY_LOCAL_MACHINE.
    int root = 0;
    std::wstring path;
    std::vector<std::pair<size_t, size_t>> open;
    for (size_t i = 0; i < parsed.count(); ++i) {
        while (!open.empty() && i >= open.back().first) {
            path.resize(open.back().second);
            open.pop_back();
        }
        const platform::ScriptEntry& entry = entries[i];
        switch (entry.kind) {
            case platform::EntryKind::kRoot:
                root = entry.root == platform::ScriptRoot::kClassesRoot ? 0 : 2;
                path.clear();
                open.clear();
                break;
            case platform::EntryKind::kKey:
                open.emplace_back(entry.end, path.size());
                path += (path.empty() ? L"" : L"\\") + formatted(entry.name, file_id);
                if (entry.data) {
                    row(root, path, L"", string_value(entry.data));
                } else if (entry.end == i + 1 && entry.flag != platform::KeyFlag::kNoRemove) {
                    row(root, path, L"*", L"");
                }
                break;
            case platform::EntryKind::kValue:
                row(root, path, formatted(entry.name, file_id),
                    entry.type == platform::ValueType::kDword ? L"#" + std::to_wstring(entry.number)
                                                              : string_value(entry.data));
                break;
        }
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << out;
    if (!file) {
        std::fprintf(stderr, "registry_rows: cannot write %ls\n", argv[1]);
        return 1;
    }
    return 0;
}
