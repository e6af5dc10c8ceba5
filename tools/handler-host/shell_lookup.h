// The shell's part for a drawing's handlers: which class the registry names for a file type,
// created in-process and initialised with a stream on the file, as Explorer does.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <propsys.h>

#include "platform/handles.h"
#include "shell_handler_kinds.h"

// The kinds of shell handler, in the order of kelshell's list of handlers.
enum class HandlerKind {
#define TESSARY_HANDLER_ENUMERATOR(enumerator, name, shell_ex) enumerator,
    TESSARY_FOR_EACH_SHELL_HANDLER_KIND(TESSARY_HANDLER_ENUMERATOR)
#undef TESSARY_HANDLER_ENUMERATOR
};

// Every kind, in that order.
inline constexpr HandlerKind kHandlerKinds[] = {
#define TESSARY_HANDLER_KIND(enumerator, name, shell_ex) HandlerKind::enumerator,
    TESSARY_FOR_EACH_SHELL_HANDLER_KIND(TESSARY_HANDLER_KIND)
#undef TESSARY_HANDLER_KIND
};

// The name command lines give `kind` ("thumbnail"); null for a value that is no kind.
const char* handler_kind_name(HandlerKind kind);

// The class registered for `kind` and files ending in `extension` (".kel"): for thumbnails and
// previews the default value of HKCR\<extension>\ShellEx\{handler interface}, else of
// HKCR\SystemFileAssociations\<extension>\ShellEx\{...}, each read as Windows' merged
// HKEY_CLASSES_ROOT gives it: from HKCU\Software\Classes when the user's own classes hold the
// key, else from the machine's; for properties the default value of
// HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers\<extension>,
// which the property system keeps for the machine alone.
// REGDB_E_CLASSNOTREG when none is registered or the value is no class id; E_INVALIDARG for a
// value of `kind` that is none of the kinds.
HRESULT registered_handler(HandlerKind kind, const wchar_t* extension, CLSID* out);

// The stream the shell opens on `path` for a handler: SHCreateStreamOnFileEx(STGM_READ |
// STGM_SHARE_DENY_NONE), which locks nothing.
HRESULT open_shell_stream(const wchar_t* path, platform::ComPtr<IStream>& out);

// Initialises `handler`, as the shell does, with the stream SHCreateStreamOnFileEx(STGM_READ |
// STGM_SHARE_DENY_NONE) opens on `path` (a stream that locks nothing), and queries it for `iid`.
HRESULT initialize_with_file(IInitializeWithStream* handler, const wchar_t* path, REFIID iid,
                             void** out);

// The registered handler for `path`'s extension, created in-process (from the user's own class
// registration when there is one, else the machine's, as Windows' COM finds it), initialised
// with the
// stream SHCreateStreamOnFileEx(STGM_READ | STGM_SHARE_DENY_NONE) opens on `path`, and queried
// for `iid`.
HRESULT create_handler(HandlerKind kind, const wchar_t* path, REFIID iid, void** out);

template <class I>
HRESULT create_handler(HandlerKind kind, const wchar_t* path, platform::ComPtr<I>& out) {
    return create_handler(kind, path, __uuidof(I), reinterpret_cast<void**>(out.put()));
}
