// What the fuzz targets share: a failed check that libFuzzer reports as a crash, one scratch
// file per process for the entry points that read a file by path, and in the Windows replays the
// streams each input is read through besides.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <vector>

#include "drawing/testing/test_streams.h"
#endif

namespace drawing::fuzz {

// Prints `what` and aborts, so the input is saved as a crash.
void check(bool condition, const char* what);

// Replaces the process's scratch file with `size` bytes of `data` and returns its path. The same
// path is reused on every call; it is removed when the process ends.
const char* write_scratch_file(const uint8_t* data, size_t size);

#ifdef _WIN32
// A stream over an input, and what to call it in a failed check.
struct InputStream {
    const char* what;
    drawing::fixtures::StreamPtr stream;
};

// The streams a Windows host may hand the reader, each over the input: the shell's stream on
// the scratch file at `path` (which holds it), a memory stream, and a memory stream that cannot
// seek and gives at most 7 bytes per read. Each stands at its first byte.
std::vector<InputStream> input_streams(const char* path, const uint8_t* data, size_t size);
#endif

}  // namespace drawing::fuzz
