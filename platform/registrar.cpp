#include "platform/registrar.h"

#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <new>

#include "platform/handles.h"
#include "platform/result.h"
#include "platform/text.h"

namespace platform {
namespace {

// Keeps a hostile script from exhausting the stack; real scripts nest four or five deep.
constexpr int kMaxDepth = 32;
// Bounds the expanded text so that every size computed below stays far from overflow.
constexpr size_t kMaxScriptLength = size_t{1} << 24;

enum class TokenKind { kWord, kQuoted, kOpen, kClose, kEquals };

struct Token {
    TokenKind kind;
    const wchar_t* text;  // NUL-terminated, for words and quoted names
};

bool is_space(wchar_t c) {
    // Resource data may be padded with NULs after the text.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\0' || c == 0xFEFF;
}

bool is_word_char(wchar_t c) {
    return !is_space(c) && c != L'{' && c != L'}' && c != L'=' && c != L'\'';
}

// Keywords compare without regard to ASCII case, as registry names do.
bool equals_ascii_nocase(const wchar_t* a, const wchar_t* b, size_t b_length) {
    for (size_t i = 0; i < b_length; ++i) {
        wchar_t x = a[i];
        wchar_t y = b[i];
        if (x == L'\0') {
            return false;
        }
        if (x >= L'A' && x <= L'Z') {
            x = static_cast<wchar_t>(x - L'A' + L'a');
        }
        if (y >= L'A' && y <= L'Z') {
            y = static_cast<wchar_t>(y - L'A' + L'a');
        }
        if (x != y) {
            return false;
        }
    }
    return a[b_length] == L'\0';
}

bool equals_ascii_nocase(const wchar_t* a, const wchar_t* b) {
    return equals_ascii_nocase(a, b, wcslen(b));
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
            wchar_t x = name[j];
            wchar_t y = candidate[j];
            if (x >= L'a' && x <= L'z') {
                x = static_cast<wchar_t>(x - L'a' + L'A');
            }
            if (y >= L'a' && y <= L'z') {
                y = static_cast<wchar_t>(y - L'a' + L'A');
            }
            same = x == y;
        }
        if (same) {
            return &replacements[i];
        }
    }
    return nullptr;
}

// Replaces every %NAME%; a % that opens no known name breaks the script.
HRESULT expand(const wchar_t* script, size_t length, const Replacement* replacements,
               size_t replacement_count, WideText& expanded, size_t& expanded_length) {
    if (length > kMaxScriptLength) {
        return kMalformedScript;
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
                return kMalformedScript;
            }
            const Replacement* replacement =
                find_replacement(script + i + 1, end - i - 1, replacements, replacement_count);
            if (!replacement) {
                return kMalformedScript;
            }
            const size_t value_length = wcslen(replacement->value);
            if (out) {
                wmemcpy(out + size, replacement->value, value_length);
            }
            size += value_length;
            if (size > kMaxScriptLength) {
                return kMalformedScript;
            }
            i = end + 1;
        }
        if (pass == 0) {
            expanded.reset(new (std::nothrow) wchar_t[size + 1]);
            if (!expanded) {
                return E_OUTOFMEMORY;
            }
        } else {
            out[size] = L'\0';
            expanded_length = size;
        }
    }
    return S_OK;
}

class TokenList {
  public:
    HRESULT read(const wchar_t* text, size_t length) {
        // Each token takes at least one character of the text, and its copy in the arena at
        // most its characters and a terminator.
        tokens_.reset(new (std::nothrow) Token[length + 1]);
        arena_.reset(new (std::nothrow) wchar_t[2 * length + 2]);
        if (!tokens_ || !arena_) {
            return E_OUTOFMEMORY;
        }
        wchar_t* arena = arena_.get();
        size_t i = 0;
        while (i < length) {
            const wchar_t c = text[i];
            if (is_space(c)) {
                ++i;
            } else if (c == L'{' || c == L'}' || c == L'=') {
                tokens_[count_++] = Token{c == L'{'   ? TokenKind::kOpen
                                          : c == L'}' ? TokenKind::kClose
                                                      : TokenKind::kEquals,
                                          nullptr};
                ++i;
            } else if (c == L'\'') {
                Token& token = tokens_[count_++];
                token = Token{TokenKind::kQuoted, arena};
                ++i;
                for (;;) {
                    if (i == length || text[i] == L'\0') {
                        return kMalformedScript;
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
            } else if (is_word_char(c)) {
                tokens_[count_++] = Token{TokenKind::kWord, arena};
                while (i < length && is_word_char(text[i])) {
                    *arena++ = text[i++];
                }
                *arena++ = L'\0';
            } else {
                return kMalformedScript;
            }
        }
        return S_OK;
    }

    const Token* tokens() const { return tokens_.get(); }
    size_t count() const { return count_; }

  private:
    std::unique_ptr<Token[]> tokens_;
    WideText arena_;
    size_t count_ = 0;
};

enum class Pass { kCheck, kRegister, kUnregister };
enum class KeyFlag { kNone, kNoRemove, kForceRemove };

bool is_missing(LONG code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Walks the tokens once per pass. Checking never touches the registry; registering and
// unregistering act on the keys as they go.
class Processor {
  public:
    Processor(const Token* tokens, size_t count) : tokens_(tokens), count_(count) {}

    HRESULT run_all(Pass pass) {
        HRESULT first_failure = S_OK;
        size_t pos = 0;
        while (pos < count_) {
            const size_t start = pos;
            const HRESULT hr = root_block(pos, pass);
            if (malformed_) {
                return kMalformedScript;
            }
            if (FAILED(hr)) {
                if (pass == Pass::kRegister) {
                    size_t undo = start;
                    root_block(undo, Pass::kUnregister);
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
    const Token* at(size_t pos) const { return pos < count_ ? &tokens_[pos] : nullptr; }

    bool is_word(size_t pos, const wchar_t* keyword) const {
        const Token* token = at(pos);
        return token && token->kind == TokenKind::kWord &&
               equals_ascii_nocase(token->text, keyword);
    }

    bool is_kind(size_t pos, TokenKind kind) const {
        const Token* token = at(pos);
        return token && token->kind == kind;
    }

    HRESULT malformed() {
        malformed_ = true;
        return kMalformedScript;
    }

    HRESULT root_block(size_t& pos, Pass pass) {
        if (!is_word(pos, L"HKCR") || !is_kind(pos + 1, TokenKind::kOpen)) {
            return malformed();
        }
        pos += 2;
        return entries(pos, HKEY_CLASSES_ROOT, pass, 1, false);
    }

    // Entries up to and including the closing brace of the block that `pos` is in.
    HRESULT entries(size_t& pos, HKEY parent, Pass pass, int depth, bool values_allowed) {
        if (depth > kMaxDepth) {
            return malformed();
        }
        HRESULT first_failure = S_OK;
        for (;;) {
            if (!at(pos)) {
                return malformed();
            }
            if (is_kind(pos, TokenKind::kClose)) {
                ++pos;
                return first_failure;
            }
            HRESULT hr;
            if (is_word(pos, L"val")) {
                if (!values_allowed) {
                    return malformed();
                }
                hr = value(pos, parent, pass);
            } else {
                hr = key(pos, parent, pass, depth);
            }
            if (malformed_) {
                return kMalformedScript;
            }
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
    }

    // A key or value name: quoted, or a bare word that is not a keyword of its position.
    const wchar_t* name(size_t& pos, bool key_name) {
        const Token* token = at(pos);
        if (!token || (token->kind != TokenKind::kWord && token->kind != TokenKind::kQuoted)) {
            return nullptr;
        }
        if (token->kind == TokenKind::kWord && (equals_ascii_nocase(token->text, L"NoRemove") ||
                                                equals_ascii_nocase(token->text, L"ForceRemove") ||
                                                equals_ascii_nocase(token->text, L"val"))) {
            return nullptr;
        }
        // An empty value name would be the default value; a backslash would name a path of
        // keys, which unregistration could not take apart again.
        if (token->text[0] == L'\0' || (key_name && wcschr(token->text, L'\\'))) {
            return nullptr;
        }
        ++pos;
        return token->text;
    }

    // `= s 'text'`
    const wchar_t* string_value(size_t& pos) {
        if (!is_kind(pos, TokenKind::kEquals) || !is_word(pos + 1, L"s") ||
            !is_kind(pos + 2, TokenKind::kQuoted)) {
            return nullptr;
        }
        const wchar_t* text = tokens_[pos + 2].text;
        pos += 3;
        return text;
    }

    HRESULT value(size_t& pos, HKEY parent, Pass pass) {
        ++pos;  // val
        const wchar_t* value_name = name(pos, false);
        if (!value_name) {
            return malformed();
        }
        const wchar_t* data = string_value(pos);
        if (!data) {
            return malformed();
        }
        if (pass == Pass::kRegister) {
            return set_string(parent, value_name, data);
        }
        if (pass == Pass::kUnregister) {
            const LONG code = RegDeleteValueW(parent, value_name);
            return is_missing(code) ? S_OK : hresult_from_error(code);
        }
        return S_OK;
    }

    static HRESULT set_string(HKEY key, const wchar_t* value_name, const wchar_t* data) {
        const size_t bytes = (wcslen(data) + 1) * sizeof(wchar_t);
        return hresult_from_error(RegSetValueExW(key, value_name, 0, REG_SZ,
                                                 reinterpret_cast<const BYTE*>(data),
                                                 static_cast<DWORD>(bytes)));
    }

    static HRESULT delete_tree(HKEY parent, const wchar_t* key_name) {
        const DWORD code = SHDeleteKeyW(parent, key_name);
        return is_missing(static_cast<LONG>(code)) ? S_OK : hresult_from_error(code);
    }

    HRESULT skip_body(size_t& pos, bool has_body, int depth) {
        return has_body ? entries(pos, nullptr, Pass::kCheck, depth + 1, true) : S_OK;
    }

    HRESULT key(size_t& pos, HKEY parent, Pass pass, int depth) {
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
            return malformed();
        }
        const wchar_t* default_value = nullptr;
        if (is_kind(pos, TokenKind::kEquals)) {
            default_value = string_value(pos);
            if (!default_value) {
                return malformed();
            }
        }
        const bool has_body = is_kind(pos, TokenKind::kOpen);
        if (has_body) {
            ++pos;
        }

        if (pass == Pass::kCheck) {
            return skip_body(pos, has_body, depth);
        }
        if (pass == Pass::kRegister) {
            if (flag == KeyFlag::kForceRemove) {
                RETURN_IF_FAILED(delete_tree(parent, key_name));
            }
            RegKey key;
            RETURN_IF_FAILED(hresult_from_error(
                RegCreateKeyExW(parent, key_name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr)));
            if (default_value) {
                RETURN_IF_FAILED(set_string(key.get(), nullptr, default_value));
            }
            return has_body ? entries(pos, key.get(), Pass::kRegister, depth + 1, true) : S_OK;
        }

        if (flag == KeyFlag::kForceRemove) {
            const HRESULT hr = delete_tree(parent, key_name);
            skip_body(pos, has_body, depth);
            return hr;
        }
        RegKey key;
        const LONG opened = RegOpenKeyExW(parent, key_name, 0, KEY_READ | KEY_WRITE, key.put());
        if (opened != ERROR_SUCCESS) {
            skip_body(pos, has_body, depth);
            return is_missing(opened) ? S_OK : hresult_from_error(opened);
        }
        HRESULT hr = has_body ? entries(pos, key.get(), Pass::kUnregister, depth + 1, true) : S_OK;
        if (flag == KeyFlag::kNoRemove) {
            return hr;
        }
        DWORD subkeys = 0;
        const LONG queried =
            RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr);
        key.reset();
        if (queried != ERROR_SUCCESS) {
            return SUCCEEDED(hr) ? hresult_from_error(queried) : hr;
        }
        // A key that keeps subkeys of someone else's stays.
        if (subkeys == 0) {
            const LONG deleted = RegDeleteKeyW(parent, key_name);
            if (!is_missing(deleted) && deleted != ERROR_SUCCESS && SUCCEEDED(hr)) {
                hr = hresult_from_error(deleted);
            }
        }
        return hr;
    }

    const Token* tokens_;
    size_t count_;
    bool malformed_ = false;
};

}  // namespace

HRESULT run_script(const wchar_t* script, size_t length, const Replacement* replacements,
                   size_t replacement_count, ScriptMode mode) {
    if (!script && length != 0) {
        return E_POINTER;
    }
    WideText expanded;
    size_t expanded_length = 0;
    RETURN_IF_FAILED(
        expand(script, length, replacements, replacement_count, expanded, expanded_length));
    TokenList tokens;
    RETURN_IF_FAILED(tokens.read(expanded.get(), expanded_length));

    Processor check(tokens.tokens(), tokens.count());
    RETURN_IF_FAILED(check.run_all(Pass::kCheck));
    Processor processor(tokens.tokens(), tokens.count());
    return processor.run_all(mode == ScriptMode::kRegister ? Pass::kRegister : Pass::kUnregister);
}

HRESULT run_script_resource(HINSTANCE instance, UINT id, const Replacement* replacements,
                            size_t replacement_count, ScriptMode mode) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!found) {
        return hresult_from_last_error();
    }
    HGLOBAL loaded = LoadResource(instance, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) {
        return hresult_from_last_error();
    }
    const DWORD size = SizeofResource(instance, found);
    const auto* bytes = static_cast<const unsigned char*>(data);

    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        if (size % 2 != 0) {
            return kMalformedScript;
        }
        const size_t length = size / 2 - 1;
        WideText text(new (std::nothrow) wchar_t[length + 1]);
        if (!text) {
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < length; ++i) {
            text[i] = static_cast<wchar_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
        }
        return run_script(text.get(), length, replacements, replacement_count, mode);
    }
    if (size == 0) {
        return run_script(L"", 0, replacements, replacement_count, mode);
    }
    const char* ansi = static_cast<const char*>(data);
    const int needed = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(size), nullptr, 0);
    if (needed <= 0) {
        return kMalformedScript;
    }
    WideText text(new (std::nothrow) wchar_t[static_cast<size_t>(needed)]);
    if (!text) {
        return E_OUTOFMEMORY;
    }
    if (MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(size), text.get(), needed) !=
        needed) {
        return kMalformedScript;
    }
    return run_script(text.get(), static_cast<size_t>(needed), replacements, replacement_count,
                      mode);
}

}  // namespace platform
