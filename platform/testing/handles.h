// Test support: owners of automation strings. The modules hand every string they make to their
// caller, so only tests and measurements hold these. FileHandle, which tests use as well, is the
// platform's own.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "platform/handles.h"

namespace platform::testing {

struct BstrTraits {
    using Value = BSTR;
    static Value empty() { return nullptr; }
    static void close(Value value) { SysFreeString(value); }
};

using Bstr = UniqueAny<BstrTraits>;

// An automation string of `text`, each byte widened to one character (ASCII and Latin-1 text).
inline Bstr widened_bstr(const std::string& text) {
    return Bstr(SysAllocString(std::wstring(text.begin(), text.end()).c_str()));
}
using platform::FileHandle;

}  // namespace platform::testing
