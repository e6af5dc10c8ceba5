// kelread's reading: each drawing opened, read and turned into its line, on as many threads as
// asked, the lines written in the order the drawings were given.
#pragma once

#include <cstdio>
#include <optional>

#include "drawing/code_page.h"
#include "tools/kelread/inputs.h"
#include "tools/kelread/options.h"
#include "tools/kelread/output.h"
#include "tools/kelread/preview_writer.h"

namespace kelread {

struct Context {
    const Options& options;
    drawing::TextForm text_form;
    std::FILE* in;
    PreviewWriter* previews;
};

// Whether the stream reads a regular file: one that can seek, and that holds all it will hold.
bool is_regular_file(std::FILE* stream);

// Reads the inputs on up to `jobs` threads and writes their lines to `out` in input order, each
// message to `err` before its drawing's line; with `streaming` each line goes out as soon as its
// drawing is read. kExitOk or kExitSomeFailed; `failure` is set when the output failed.
int read_inputs(InputQueue& inputs, const Context& context, unsigned jobs, bool streaming,
                std::FILE* out, std::FILE* err, std::optional<WriteFailure>& failure);

}  // namespace kelread
