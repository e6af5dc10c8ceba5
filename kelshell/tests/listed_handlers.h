// The module's shell handlers as kelshell/identifiers.cmake lists them, for the tests that go
// through every handler: a handler added to the list is checked without a new table entry.
#pragma once

#include <windows.h>

#include "identifiers.h"
#include "shell_lookup.h"

struct ListedHandler {
    HandlerKind kind;
    const char* kind_name;  // "thumbnail"
    const CLSID* clsid;
    const char* registered_name;  // the class's default value and its Approved entry
    const char* threading_model;  // its InprocServer32 ThreadingModel
};

inline constexpr ListedHandler kListedHandlers[] = {
#define KELSHELL_LISTED_HANDLER(kind, name, clsid, registered_name, threading_model) \
    {HandlerKind::kind, name, &clsid, registered_name, threading_model},
    KELSHELL_FOR_EACH_HANDLER(KELSHELL_LISTED_HANDLER)
#undef KELSHELL_LISTED_HANDLER
};
