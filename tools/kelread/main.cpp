#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/kelread/kelread.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // JSON lines end in "\n" on every system.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return kelread::run(argc, argv, stdout, stderr);
}
