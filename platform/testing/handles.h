// Test support: owners of automation strings and of file handles. The modules hand every string
// they make to their caller and keep no file open past a call, so only tests and measurements
// hold these.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "platform/handles.h"

namespace platform::testing {

struct BstrTraits {
    using Value = BSTR;
    static Value empty() { return nullptr; }
    static void close(Value value) { SysFreeString(value); }
};

// CreateFile reports failure as INVALID_HANDLE_VALUE, not as null.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value empty() { return INVALID_HANDLE_VALUE; }
    static void close(Value value) { CloseHandle(value); }
};

using Bstr = UniqueAny<BstrTraits>;
using FileHandle = UniqueAny<FileHandleTraits>;

}  // namespace platform::testing
