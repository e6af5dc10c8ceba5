#include "platform/registry_script.h"

#include <cstdint>
#include <cwchar>
#include <new>

#if defined(_WIN32)
#include "platform/registrar.h"
#include "platform/trace.h"
#endif

namespace platform {
namespace {

#if defined(_WIN32)
// A refused script leaves its trace line where the rule that refuses it is checked, with the code
// that the registrar then returns.
ScriptError traced_refusal(const char* file, int line, ScriptError error) {
    traced_failure(file, line,
                   error == ScriptError::kOutOfMemory ? E_OUTOFMEMORY : kMalformedScript);
    return error;
}
#define SCRIPT_REFUSED(error) traced_refusal(__FILE__, __LINE__, (error))
#else
// The parser's native build, which the fuzzer runs, has no debug output to trace to.
#define SCRIPT_REFUSED(error) (error)
#endif

// Bounds the expanded text so that every size computed below stays far from overflow.
constexpr size_t kMaxScriptLength = size_t{1} << 24;

bool is_space(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\0' || c == 0xFEFF;
}

bool is_word_char(wchar_t c) {
    return !is_space(c) && c != L'{' && c != L'}' && c != L'=' && c != L'\'';
}

wchar_t ascii_lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equals_ascii_nocase(const wchar_t* a, const wchar_t* b) {
    for (; *b; ++a, ++b) {
        if (*a == L'\0' || ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
    return *a == L'\0';
}

const Replacement* find_replacement(const wchar_t* name, size_t length,
                                    const Replacement* replacements, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const wchar_t* candidate = replacements[i].name;
        if (wcslen(candidate) != length) {
            continue;
        }
        bool same = true;
        for (size_t j = 0; j < length && same; ++j) {
            same = ascii_lower(name[j]) == ascii_lower(candidate[j]);
        }
        if (same) {
            return &replacements[i];
        }
    }
    return nullptr;
}

// Replaces every %NAME%; a % that opens no known name breaks the script.
ScriptError expand(const wchar_t* script, size_t length, const Replacement* replacements,
                   size_t replacement_count, std::unique_ptr<wchar_t[]>& expanded,
                   size_t& expanded_length) {
    if (length > kMaxScriptLength) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    for (int pass = 0; pass < 2; ++pass) {
        wchar_t* out = pass == 0 ? nullptr : expanded.get();
        size_t size = 0;
        for (size_t i = 0; i < length;) {
            if (script[i] != L'%') {
                if (out) {
                    out[size] = script[i];
                }
                ++size;
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < length && script[end] != L'%') {
                ++end;
            }
            if (end == length) {
                return SCRIPT_REFUSED(ScriptError::kMalformed);
            }
            const Replacement* replacement =
                find_replacement(script + i + 1, end - i - 1, replacements, replacement_count);
            if (!replacement) {
                return SCRIPT_REFUSED(ScriptError::kMalformed);
            }
            const size_t value_length = wcslen(replacement->value);
            if (out) {
                wmemcpy(out + size, replacement->value, value_length);
            }
            size += value_length;
            if (size > kMaxScriptLength) {
                return SCRIPT_REFUSED(ScriptError::kMalformed);
            }
            i = end + 1;
        }
        if (pass == 0) {
            expanded.reset(new (std::nothrow) wchar_t[size + 1]);
            if (!expanded) {
                return SCRIPT_REFUSED(ScriptError::kOutOfMemory);
            }
        } else {
            out[size] = L'\0';
            expanded_length = size;
        }
    }
    return ScriptError::kNone;
}

enum class TokenKind { kWord, kQuoted, kOpen, kClose, kEquals };

}  // namespace

struct RegistryScript::Token {
    TokenKind kind;
    const wchar_t* text;  // NUL-terminated, for words and quoted names
};

RegistryScript::RegistryScript() = default;
RegistryScript::~RegistryScript() = default;

ScriptError RegistryScript::parse(const wchar_t* script, size_t length,
                                  const Replacement* replacements, size_t replacement_count) {
    token_count_ = 0;
    count_ = 0;
    if (!script && length != 0) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    size_t expanded_length = 0;
    ScriptError error = expand(script ? script : L"", length, replacements, replacement_count,
                               expanded_, expanded_length);
    if (error != ScriptError::kNone) {
        return error;
    }
    error = tokenize(expanded_.get(), expanded_length);
    if (error != ScriptError::kNone) {
        return error;
    }
    // Every entry takes at least one token.
    entries_.reset(new (std::nothrow) ScriptEntry[token_count_ + 1]);
    if (!entries_) {
        return SCRIPT_REFUSED(ScriptError::kOutOfMemory);
    }
    size_t pos = 0;
    while (pos < token_count_) {
        error = root_block(pos);
        if (error != ScriptError::kNone) {
            count_ = 0;
            return error;
        }
    }
    return ScriptError::kNone;
}

ScriptError RegistryScript::tokenize(const wchar_t* text, size_t length) {
    // Each token takes at least one character of the text, and its copy in the arena at most its
    // characters and a terminator.
    tokens_.reset(new (std::nothrow) Token[length + 1]);
    arena_.reset(new (std::nothrow) wchar_t[2 * length + 2]);
    if (!tokens_ || !arena_) {
        return SCRIPT_REFUSED(ScriptError::kOutOfMemory);
    }
    wchar_t* arena = arena_.get();
    size_t i = 0;
    while (i < length) {
        const wchar_t c = text[i];
        if (is_space(c)) {
            ++i;
        } else if (c == L'{' || c == L'}' || c == L'=') {
            tokens_[token_count_++] = Token{c == L'{'   ? TokenKind::kOpen
                                            : c == L'}' ? TokenKind::kClose
                                                        : TokenKind::kEquals,
                                            nullptr};
            ++i;
        } else if (c == L'\'') {
            tokens_[token_count_++] = Token{TokenKind::kQuoted, arena};
            ++i;
            for (;;) {
                if (i == length || text[i] == L'\0') {
                    return SCRIPT_REFUSED(ScriptError::kMalformed);
                }
                if (text[i] == L'\'') {
                    if (i + 1 < length && text[i + 1] == L'\'') {
                        *arena++ = L'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                *arena++ = text[i++];
            }
            *arena++ = L'\0';
        } else {
            tokens_[token_count_++] = Token{TokenKind::kWord, arena};
            while (i < length && is_word_char(text[i])) {
                *arena++ = text[i++];
            }
            *arena++ = L'\0';
        }
    }
    return ScriptError::kNone;
}

const RegistryScript::Token* RegistryScript::at(size_t pos) const {
    return pos < token_count_ ? &tokens_[pos] : nullptr;
}

bool RegistryScript::is_word(size_t pos, const wchar_t* keyword) const {
    const Token* token = at(pos);
    return token && token->kind == TokenKind::kWord && equals_ascii_nocase(token->text, keyword);
}

size_t RegistryScript::add(EntryKind kind, KeyFlag flag, const wchar_t* entry_name,
                           const wchar_t* data) {
    entries_[count_] = ScriptEntry{
        kind, flag, entry_name, data, count_ + 1, ScriptRoot::kClassesRoot, ValueType::kString,
        0,    false};
    return count_++;
}

ScriptError RegistryScript::root_block(size_t& pos) {
    const bool machine_only = is_word(pos, L"MachineOnly");
    if (machine_only) {
        ++pos;
    }
    const Token* open = at(pos + 1);
    const bool classes_root = is_word(pos, L"HKCR");
    if ((!classes_root && !is_word(pos, L"HKLM")) || !open || open->kind != TokenKind::kOpen) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    pos += 2;
    const size_t root = add(EntryKind::kRoot, KeyFlag::kNone, nullptr, nullptr);
    entries_[root].root = classes_root ? ScriptRoot::kClassesRoot : ScriptRoot::kLocalMachine;
    entries_[root].machine_only = machine_only;
    const ScriptError error = body(pos, 1, false);
    entries_[root].end = count_;
    return error;
}

// Entries up to and including the closing brace of the block that `pos` is in.
ScriptError RegistryScript::body(size_t& pos, int depth, bool values_allowed) {
    if (depth > kMaxScriptDepth) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    for (;;) {
        const Token* token = at(pos);
        if (!token) {
            return SCRIPT_REFUSED(ScriptError::kMalformed);
        }
        if (token->kind == TokenKind::kClose) {
            ++pos;
            return ScriptError::kNone;
        }
        ScriptError error;
        if (is_word(pos, L"val")) {
            if (!values_allowed) {
                return SCRIPT_REFUSED(ScriptError::kMalformed);
            }
            error = value(pos);
        } else {
            error = key(pos, depth);
        }
        if (error != ScriptError::kNone) {
            return error;
        }
    }
}

// A key or value name: quoted, or a bare word that is not a keyword of its position.
const wchar_t* RegistryScript::name(size_t& pos, bool key_name) const {
    const Token* token = at(pos);
    if (!token || (token->kind != TokenKind::kWord && token->kind != TokenKind::kQuoted)) {
        return nullptr;
    }
    if (token->kind == TokenKind::kWord && (equals_ascii_nocase(token->text, L"NoRemove") ||
                                            equals_ascii_nocase(token->text, L"ForceRemove") ||
                                            equals_ascii_nocase(token->text, L"MachineOnly") ||
                                            equals_ascii_nocase(token->text, L"val"))) {
        return nullptr;
    }
    // An empty value name would be the default value; a backslash would name a path of keys,
    // which unregistration could not take apart again.
    if (token->text[0] == L'\0' || (key_name && wcschr(token->text, L'\\'))) {
        return nullptr;
    }
    ++pos;
    return token->text;
}

// `= s 'text'`
const wchar_t* RegistryScript::string_value(size_t& pos) const {
    const Token* equals = at(pos);
    const Token* text = at(pos + 2);
    if (!equals || equals->kind != TokenKind::kEquals || !is_word(pos + 1, L"s") || !text ||
        text->kind != TokenKind::kQuoted) {
        return nullptr;
    }
    pos += 3;
    return text->text;
}

// `= d 1`, `= d '0x10'`: a decimal or hexadecimal number that fits a DWORD.
bool RegistryScript::dword_value(size_t& pos, std::uint32_t& number) const {
    const Token* equals = at(pos);
    const Token* text = at(pos + 2);
    if (!equals || equals->kind != TokenKind::kEquals || !is_word(pos + 1, L"d") || !text ||
        (text->kind != TokenKind::kWord && text->kind != TokenKind::kQuoted)) {
        return false;
    }
    const wchar_t* digits = text->text;
    unsigned base = 10;
    if (digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
        base = 16;
        digits += 2;
    }
    if (*digits == L'\0') {
        return false;
    }
    std::uint64_t value = 0;
    for (; *digits; ++digits) {
        const wchar_t c = ascii_lower(*digits);
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else {
            return false;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) {
            return false;
        }
    }
    number = static_cast<std::uint32_t>(value);
    pos += 3;
    return true;
}

ScriptError RegistryScript::value(size_t& pos) {
    ++pos;  // val
    const wchar_t* value_name = name(pos, false);
    if (!value_name) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    if (is_word(pos + 1, L"d")) {
        const Token* text = at(pos + 2);
        std::uint32_t number = 0;
        if (!dword_value(pos, number)) {
            return SCRIPT_REFUSED(ScriptError::kMalformed);
        }
        const size_t entry = add(EntryKind::kValue, KeyFlag::kNone, value_name, text->text);
        entries_[entry].type = ValueType::kDword;
        entries_[entry].number = number;
        return ScriptError::kNone;
    }
    const wchar_t* data = string_value(pos);
    if (!data) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    add(EntryKind::kValue, KeyFlag::kNone, value_name, data);
    return ScriptError::kNone;
}

ScriptError RegistryScript::key(size_t& pos, int depth) {
    const bool machine_only = is_word(pos, L"MachineOnly");
    if (machine_only) {
        ++pos;
    }
    KeyFlag flag = KeyFlag::kNone;
    if (is_word(pos, L"NoRemove")) {
        flag = KeyFlag::kNoRemove;
        ++pos;
    } else if (is_word(pos, L"ForceRemove")) {
        flag = KeyFlag::kForceRemove;
        ++pos;
    }
    const wchar_t* key_name = name(pos, true);
    if (!key_name) {
        return SCRIPT_REFUSED(ScriptError::kMalformed);
    }
    const wchar_t* default_value = nullptr;
    const Token* token = at(pos);
    if (token && token->kind == TokenKind::kEquals) {
        default_value = string_value(pos);
        if (!default_value) {
            return SCRIPT_REFUSED(ScriptError::kMalformed);
        }
    }
    const size_t entry = add(EntryKind::kKey, flag, key_name, default_value);
    entries_[entry].machine_only = machine_only;
    token = at(pos);
    if (token && token->kind == TokenKind::kOpen) {
        ++pos;
        const ScriptError error = body(pos, depth + 1, true);
        if (error != ScriptError::kNone) {
            return error;
        }
    }
    entries_[entry].end = count_;
    return ScriptError::kNone;
}

}  // namespace platform
