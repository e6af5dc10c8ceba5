// The options the benchmark programs take: --drawing-mib=N and --repetitions=R.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::testing {

struct BenchOptions {
    size_t drawing_mib;
    int repetitions;
};

// Reads the options over `options`' defaults. False, with the usage on standard error, for an
// argument that is neither.
inline bool parse_bench_options(int argc, char** argv, const char* program, BenchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--drawing-mib=", 14) == 0) {
            options.drawing_mib = std::strtoul(argv[i] + 14, nullptr, 10);
        } else if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
            options.repetitions = std::atoi(argv[i] + 14);
        } else {
            std::fprintf(stderr, "usage: %s [--drawing-mib=N] [--repetitions=R]\n", program);
            return false;
        }
    }
    return true;
}

}  // namespace platform::testing
