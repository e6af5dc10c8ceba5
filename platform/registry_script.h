// The registration-script language, read without touching the registry. A script names keys
// of the machine's classes (HKCR: the registrar writes them below HKLM\Software\Classes, the
// per-machine part of HKEY_CLASSES_ROOT) or below HKEY_LOCAL_MACHINE (HKLM):
//
//   HKCR {                                root block; a script may hold several, of either root
//     NoRemove Name { ... }               never deleted on unregistration
//     ForceRemove 'Quoted Name' = s 'x'   subtree deleted before writing and on unregistration
//     Name = s 'default' { val Named = s 'text'  val Number = d 1 }
//   }
//   HKLM { NoRemove SOFTWARE { ... } }
//
// Names are bare words or single-quoted ('' inside quotes is one quote). A key's default value
// is a string; a named value is a string (`s 'text'`) or a DWORD (`d`, then a decimal number or
// 0x and hex digits, bare or quoted, at most 0xFFFFFFFF).
// MachineOnly before a root block or a key (ahead of NoRemove or ForceRemove) marks what only the
// machine's registration may hold: a user's registration leaves it out, whole, in either mode.
//
//   MachineOnly HKCR { ... }
//   HKLM { NoRemove SOFTWARE { MachineOnly NoRemove PropertySystem { ... } } }
//
// %NAME% is replaced by the value given for NAME before the script is read. Keywords compare
// without regard to ASCII case, as registry names do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

struct Replacement {
    const wchar_t* name;
    const wchar_t* value;
};

enum class ScriptError { kNone, kMalformed, kOutOfMemory };

enum class KeyFlag { kNone, kNoRemove, kForceRemove };

enum class EntryKind { kRoot, kKey, kValue };

enum class ScriptRoot { kClassesRoot, kLocalMachine };

enum class ValueType { kString, kDword };

// One root block, key or value. Entries are kept in script order, so an entry's children follow
// it directly; `end` is the index just past its last descendant.
struct ScriptEntry {
    EntryKind kind;
    KeyFlag flag;         // keys only
    const wchar_t* name;  // NUL-terminated; null for a root block
    const wchar_t* data;  // a key's default value (null when it has none), a value's text
    size_t end;
    ScriptRoot root = ScriptRoot::kClassesRoot;  // root blocks only
    ValueType type = ValueType::kString;         // values only
    std::uint32_t number = 0;                    // a DWORD value's data
    bool machine_only = false;                   // root blocks and keys
};

// Keeps a hostile script from exhausting the stack; real scripts nest four or five deep.
inline constexpr int kMaxScriptDepth = 32;

// A script read once and checked whole; a processor walks its entries in either direction.
class RegistryScript {
  public:
    RegistryScript();
    ~RegistryScript();
    RegistryScript(const RegistryScript&) = delete;
    RegistryScript& operator=(const RegistryScript&) = delete;

    // `length` characters of `script` (NULs read as blanks: resource data may be padded).
    ScriptError parse(const wchar_t* script, size_t length, const Replacement* replacements,
                      size_t replacement_count);

    const ScriptEntry* entries() const { return entries_.get(); }
    size_t count() const { return count_; }

  private:
    struct Token;

    ScriptError tokenize(const wchar_t* text, size_t length);
    ScriptError root_block(size_t& pos);
    ScriptError body(size_t& pos, int depth, bool values_allowed);
    ScriptError key(size_t& pos, int depth);
    ScriptError value(size_t& pos);
    const wchar_t* name(size_t& pos, bool key_name) const;
    const wchar_t* string_value(size_t& pos) const;
    bool dword_value(size_t& pos, std::uint32_t& number) const;
    const Token* at(size_t pos) const;
    bool is_word(size_t pos, const wchar_t* keyword) const;
    size_t add(EntryKind kind, KeyFlag flag, const wchar_t* entry_name, const wchar_t* data);

    std::unique_ptr<wchar_t[]> expanded_;
    std::unique_ptr<Token[]> tokens_;
    std::unique_ptr<wchar_t[]> arena_;
    size_t token_count_ = 0;
    std::unique_ptr<ScriptEntry[]> entries_;
    size_t count_ = 0;
};

}  // namespace platform
