#include <cstdio>

#include "commands.h"

int run_thumbnail(int, wchar_t**) {
    std::fputs("tessary-handlers: thumbnail is not implemented yet\n", stderr);
    return 1;
}
