// The input is a registration script: bytes widened one by one, or UTF-16LE after a byte-order
// mark, as resources hold them. A script that parses must form a well-nested tree, and the same
// tree must come back from the script printed out again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/registry_script.h"

namespace {

using platform::EntryKind;
using platform::KeyFlag;
using platform::RegistryScript;
using platform::Replacement;
using platform::ScriptEntry;
using platform::ScriptError;
using platform::ScriptRoot;
using platform::ValueType;

void check(bool condition, const char* what) {
    if (condition) {
        return;
    }
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

// "%%" stands for a plain percent sign, so that printed texts can hold one.
const Replacement kReplacements[] = {
    {L"MODULE", L"C:\\PROGRA~1\\TESSARY\\KELINFO.DLL"},
    {L"QUOTED", L"C:\\It''s here\\x.dll"},
    {L"", L"%"},
};

std::wstring decode(const uint8_t* data, size_t size) {
    std::wstring text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        for (size_t i = 2; i + 1 < size; i += 2) {
            text.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
        }
        return text;
    }
    text.assign(data, data + size);
    return text;
}

void quote(std::wstring& out, const wchar_t* text) {
    out += L'\'';
    for (; *text; ++text) {
        if (*text == L'\'') {
            out += L"''";
        } else if (*text == L'%') {
            out += L"%%";
        } else {
            out += *text;
        }
    }
    out += L'\'';
}

void print(const ScriptEntry* entries, size_t first, size_t end, std::wstring& out) {
    for (size_t i = first; i < end; i = entries[i].end) {
        const ScriptEntry& entry = entries[i];
        if (entry.kind == EntryKind::kRoot) {
            out += entry.root == ScriptRoot::kLocalMachine ? L"HKLM\n{\n" : L"HKCR\n{\n";
            print(entries, i + 1, entry.end, out);
            out += L"}\n";
            continue;
        }
        if (entry.kind == EntryKind::kValue) {
            out += L"val ";
            quote(out, entry.name);
            if (entry.type == ValueType::kDword) {
                out += L" = d " + std::to_wstring(entry.number);
            } else {
                out += L" = s ";
                quote(out, entry.data);
            }
            out += L'\n';
            continue;
        }
        if (entry.flag == KeyFlag::kNoRemove) {
            out += L"NoRemove ";
        } else if (entry.flag == KeyFlag::kForceRemove) {
            out += L"ForceRemove ";
        }
        quote(out, entry.name);
        if (entry.data) {
            out += L" = s ";
            quote(out, entry.data);
        }
        out += L'\n';
        // Braces only around children: an empty body would nest one level deeper.
        if (entry.end > i + 1) {
            out += L"{\n";
            print(entries, i + 1, entry.end, out);
            out += L"}\n";
        }
    }
}

bool same_text(const wchar_t* a, const wchar_t* b) {
    return (a == nullptr) == (b == nullptr) && (!a || std::wcscmp(a, b) == 0);
}

// Children lie inside their parent; roots only at the top, values only inside keys.
void check_tree(const ScriptEntry* entries, size_t first, size_t end, EntryKind parent, int depth) {
    check(depth <= platform::kMaxScriptDepth + 1, "nested deeper than the bound");
    for (size_t i = first; i < end; i = entries[i].end) {
        const ScriptEntry& entry = entries[i];
        check(entry.end > i && entry.end <= end, "an entry reaches outside its parent");
        switch (entry.kind) {
            case EntryKind::kRoot:
                check(depth == 0, "a root block inside another entry");
                check(!entry.name && !entry.data, "a root block with a name");
                break;
            case EntryKind::kKey:
                check(depth > 0, "a key outside a root block");
                check(entry.name && entry.name[0] && !std::wcschr(entry.name, L'\\'),
                      "a key name that is empty or a path");
                break;
            case EntryKind::kValue:
                check(parent == EntryKind::kKey, "a value outside a key");
                check(entry.end == i + 1, "a value with children");
                check(entry.name && entry.name[0] && entry.data, "a value without name or text");
                break;
        }
        check_tree(entries, i + 1, entry.end, entry.kind, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the given length is caught.
    const std::wstring decoded = decode(data, size);
    std::vector<wchar_t> text(decoded.begin(), decoded.end());
    RegistryScript script;
    const ScriptError error =
        script.parse(text.data(), text.size(), kReplacements, std::size(kReplacements));
    check(error != ScriptError::kOutOfMemory, "out of memory on a small script");
    if (error != ScriptError::kNone) {
        return 0;
    }
    check_tree(script.entries(), 0, script.count(), EntryKind::kRoot, 0);

    std::wstring printed;
    print(script.entries(), 0, script.count(), printed);
    RegistryScript again;
    check(again.parse(printed.data(), printed.size(), kReplacements, std::size(kReplacements)) ==
              ScriptError::kNone,
          "the printed script does not parse");
    check(again.count() == script.count(), "the printed script has other entries");
    for (size_t i = 0; i < script.count(); ++i) {
        const ScriptEntry& a = script.entries()[i];
        const ScriptEntry& b = again.entries()[i];
        check(a.kind == b.kind && a.flag == b.flag && a.end == b.end && a.root == b.root &&
                  a.type == b.type,
              "an entry changed its kind");
        check(same_text(a.name, b.name), "an entry changed its name");
        // A number may be written in either base, so a DWORD's text is compared by its value.
        check(a.type == ValueType::kDword ? a.number == b.number : same_text(a.data, b.data),
              "an entry changed its data");
    }
    return 0;
}
