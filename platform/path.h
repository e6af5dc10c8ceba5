// ANSI paths composed in MAX_PATH buffers, as the modules hand them to the system's A functions.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace platform {

// Writes `parts` one after another into `path`, exactly as given: no separator is put in or taken
// out. The product's names carry their own leading backslash ("\probex.dll") and are appended to
// a directory without a trailing one, so a directory that does end in a backslash (a drive root,
// "C:\") gives a doubled one, which the system reads as one. A single part copies a path whole.
//
// MAX_PATH (260) holds 259 characters and the terminator. A result that would not fit is
// refused, never cut: a cut path can name another, existing file. On refusal `path` keeps what it
// held, a trace line is written and the result is HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
// a null part gives E_POINTER. A part may lie inside `path` itself.
HRESULT join_path(char (&path)[MAX_PATH], std::initializer_list<const char*> parts);

}  // namespace platform
