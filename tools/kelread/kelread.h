// kelread: a drawing's summary properties and preview, one JSON line (or CSV row) per file.
#pragma once

#include <cstdio>

namespace kelread {

inline constexpr int kExitOk = 0;
// Some drawing could not be read, or its preview could not be written.
inline constexpr int kExitSomeFailed = 1;
// A bad command line, or output that could not be written.
inline constexpr int kExitUsage = 2;

// The program, given main's arguments (UTF-8 on Windows): drawings to read from `in` for "-",
// lines to `out`, problems to `err`.
int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace kelread
