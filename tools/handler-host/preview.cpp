#include <cstdio>

#include "commands.h"

int run_preview(int, wchar_t**) {
    std::fputs("tessary-handlers: preview is not implemented yet\n", stderr);
    return 1;
}
