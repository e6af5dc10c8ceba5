// kelread's command line: its options, the help that describes them and the output's fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelread {

struct Options {
    std::vector<std::string> files;
    bool recursive = false;
    std::vector<std::string> extensions;  // as given, each a comma list
    std::optional<std::string> files_from;
    unsigned jobs = 0;
    std::string format = "json";
    std::optional<uint32_t> code_page;
    std::optional<std::string> preview_dir;
    std::string preview_format = "png";
};

// Parses the command line; an exit status when the run ends here (a bad command line, or the
// help or the version written to `out`).
std::optional<int> parse(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err);

// The endings --ext gives (CLI11 has split them at their commas), lower-case and without
// their dots; kel when none is given.
std::vector<std::string> extension_list(const std::vector<std::string>& given);

}  // namespace kelread
