// What the fuzz targets share: a failed check that libFuzzer reports as a crash, and one scratch
// file per process for the entry points that read a file by path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drawing::fuzz {

// Prints `what` and aborts, so the input is saved as a crash.
void check(bool condition, const char* what);

// Replaces the process's scratch file with `size` bytes of `data` and returns its path. The same
// path is reused on every call; it is removed when the process ends.
const char* write_scratch_file(const uint8_t* data, size_t size);

}  // namespace drawing::fuzz
