// tessary-handlers: plays the shell's part for the registered handlers of drawings.
//
//   tessary-handlers thumbnail SIZE OUTPUT.png DRAWING...
//                                                         the thumbnail provider's picture (1 to
//                                                         4096 pixels a side); of several
//                                                         drawings a contact sheet, 4 a row
//   tessary-handlers properties DRAWING...                the property handler's store
//   tessary-handlers preview WIDTH HEIGHT DRAWING OUTPUT.png
//                                                         the preview handler's window
//
// Each looks the handler up in the registry as Explorer does, creates it in-process and
// initialises it with a stream on the drawing (see shell_lookup.h). Exit 0 on success, 1 when a
// step fails, 2 for a bad command line.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cwchar>

#include "commands.h"

namespace {

int usage() {
    std::fputs(
        "usage: tessary-handlers thumbnail SIZE OUTPUT.png DRAWING...\n"
        "       tessary-handlers properties DRAWING...\n"
        "       tessary-handlers preview WIDTH HEIGHT DRAWING OUTPUT.png\n",
        stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return usage();
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("tessary-handlers: COM could not be initialised\n", stderr);
        return 1;
    }
    int status = 2;
    const wchar_t* command = argv[1];
    if (std::wcscmp(command, L"thumbnail") == 0) {
        status = run_thumbnail(argc - 2, argv + 2);
    } else if (std::wcscmp(command, L"properties") == 0) {
        status = run_properties(argc - 2, argv + 2);
    } else if (std::wcscmp(command, L"preview") == 0) {
        status = run_preview(argc - 2, argv + 2);
    }
    CoUninitialize();
    return status == 2 ? usage() : status;
}
