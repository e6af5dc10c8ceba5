// Writes the drawings that kelprops_client.js reads into the directory given as argument.
#include <cstdio>
#include <string>

#include "drawing/testing/drawing_builder.h"
#include "property_fixtures.h"

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;

// Exit code 0 means that both drawings were written, 1 that a write failed, 2 that the argument
// count was wrong.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_client_drawings DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    const Block full = every_property_block();
    // && stops at the first failed write: once full.kel has failed, the second drawing is not
    // attempted.
    const bool written =
        DrawingBuilder().scan_start(4096).block_at(4096, full).write(directory + "\\full.kel") &&
        DrawingBuilder()
            .block(Block().author("Only me").end())
            .write(directory + "\\only author.kel");
    return written ? 0 : 1;
}
