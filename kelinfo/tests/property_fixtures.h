// The drawing block that both KelProps' own tests and its JScript client read: every text
// field, the ten custom fields, the editing time and both dates.
#pragma once

#include <string>

#include "drawing/testing/drawing_builder.h"

inline drawing::fixtures::Block every_property_block() {
    drawing::fixtures::Block block;
    block.title("Ground floor plan")
        .subject("Extension")
        .author("J. Smith")
        .comments("Second issue")
        .keywords("plan; floor")
        .last_saved_by("A. Jones")
        .revision_number("7")
        .hyperlink_base("http://example.com/");
    for (int i = 0; i < 10; ++i) {
        block.custom(i, "custom " + std::to_string(i));
    }
    block.editing_time(1.5).created(2451545.5).last_updated(2451604.0).end();
    return block;
}
