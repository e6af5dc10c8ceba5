// Writes the drawings that kelprops_client.js reads into the directory given as argument.
#include <cstdio>
#include <string>

#include "drawing/testing/drawing_builder.h"

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_client_drawings DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    Block full;
    full.title("Ground floor plan")
        .subject("Extension")
        .author("J. Smith")
        .comments("Second issue")
        .keywords("plan; floor")
        .last_saved_by("A. Jones")
        .revision_number("7")
        .hyperlink_base("http://example.com/");
    for (int i = 0; i < 10; ++i) {
        full.custom(i, "custom " + std::to_string(i));
    }
    full.editing_time(1.5).created(2451545.5).last_updated(2451604.0).end();
    const bool written =
        DrawingBuilder().scan_start(4096).block_at(4096, full).write(directory + "\\full.kel") &&
        DrawingBuilder()
            .block(Block().author("Only me").end())
            .write(directory + "\\only author.kel");
    return written ? 0 : 1;
}
