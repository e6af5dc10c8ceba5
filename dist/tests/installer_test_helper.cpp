// What the installer's round trip needs of Windows itself, run under Wine:
//   installer_test_helper drawing PATH   writes a drawing whose title kelinfo should report
//   installer_test_helper short PATH     prints the short (8.3) form of an existing path
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "drawing/testing/drawing_builder.h"

namespace {

int write_drawing(const char* path) {
    using drawing::fixtures::Block;
    using drawing::fixtures::DibBuilder;
    using drawing::fixtures::DrawingBuilder;
    const bool written = DrawingBuilder()
                             .block(Block().title("Installed deck").author("Setup check").end())
                             .preview(DibBuilder(4, 4, 8).colour(0xFFFFFF).fill(0).bytes())
                             .write(path);
    return written ? 0 : 1;
}

int print_short_path(const char* path) {
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        std::fprintf(stderr, "installer_test_helper: no short path for %s\n", path);
        return 1;
    }
    std::printf("%s\n", buffer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "drawing") == 0) {
        return write_drawing(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "short") == 0) {
        return print_short_path(argv[2]);
    }
    std::fprintf(stderr, "usage: installer_test_helper drawing PATH | short PATH\n");
    return 2;
}
