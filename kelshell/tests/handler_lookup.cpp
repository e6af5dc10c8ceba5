// handler-lookup EXTENSION: the handler classes the registry names for files ending in EXTENSION,
// found as the shell finds them (registered_handler), one line for each kind of handler in the
// order of kelshell's list: "thumbnail {CLSID}", "properties {CLSID}", "preview {CLSID}", or the
// kind followed by "none". Exit 0, or 2 for a bad command line.
#include <windows.h>
#include <ole2.h>

#include <cstdio>

#include "shell_lookup.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: handler-lookup EXTENSION\n", stderr);
        return 2;
    }
    for (const HandlerKind kind : kHandlerKinds) {
        CLSID clsid;
        wchar_t wide[40] = L"none";
        if (SUCCEEDED(registered_handler(kind, argv[1], &clsid))) {
            StringFromGUID2(clsid, wide, 40);
        }
        // A class id's text is ASCII.
        char text[40];
        for (int i = 0; i < 40; ++i) {
            text[i] = static_cast<char>(wide[i]);
        }
        std::printf("%s %s\n", handler_kind_name(kind), text);
    }
    return 0;
}
