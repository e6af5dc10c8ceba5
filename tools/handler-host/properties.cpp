#include <cstdio>

#include "commands.h"

int run_properties(int, wchar_t**) {
    std::fputs("tessary-handlers: properties is not implemented yet\n", stderr);
    return 1;
}
