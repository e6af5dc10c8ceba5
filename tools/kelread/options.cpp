#include "tools/kelread/options.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "drawing/code_page.h"
#include "tessary_version.h"
#include "tools/kelread/kelread.h"
#include "tools/kelread/output.h"
#include "tools/kelread/record.h"

namespace kelread {
namespace {

constexpr const char* kVersion = "kelread " TESSARY_VERSION_TEXT;

constexpr const char* kUsageLine = "usage: kelread [OPTIONS] FILE...\n";

// Written by hand, to read as kelread(1) does.
constexpr const char* kHelp = R"(usage: kelread [OPTIONS] FILE...
       kelread [OPTIONS] --files-from LIST [FILE...]
Prints each drawing's summary properties, one JSON line (or CSV row) per drawing, and writes
its preview if asked.

  FILE                  a drawing; a folder gives the drawings in it, and with -r those
                        below it too; - reads one drawing from standard input
  -r, --recursive       also walk the folders below the folders given
  --ext EXT[,EXT...]    the endings taken in folders instead of kel, with or without the
                        dot, in any case; may be given more than once
  --files-from LIST     also read the drawings listed in LIST (- for standard input), one a
                        line or separated by NUL; its folders are walked with -r only
  -j, --jobs N          read N drawings at a time, 1 to 1024 (default: the processors)
  --format json|csv     JSON Lines (the default), or CSV with a header row (RFC 4180)
  --codepage N          read texts that name no code page as a system whose ANSI code page
                        is N would (default: the system's; 1252 where there is none)
  --preview-dir DIR     also write each preview into DIR (created), named after the drawing
  --preview-format png|bmp
                        PNG (the default) or the bitmap as stored, as a .bmp file
  -h, --help            show this help and exit
  --version             show the version and exit
)";

// The output's members around those of the field catalogue, which record.h words.
constexpr const char* kOutputHead = R"(
Output: one JSON object per line (UTF-8), in the order the drawings were given:
  path                the drawing as given, or as found below a folder
  pathBytes           only for a path that is not UTF-8: its bytes in base64
  error               only when it could not be read: "not found", "permission denied",
                      "is a directory", "not a regular file", "not a drawing", "too large",
                      "cannot read the folder", "cannot be opened"
)";
constexpr const char* kOutputTail =
    R"(  Preview             the stored bitmap: {size, width, height, bitCount}, or null
  PreviewFile         with --preview-dir: the file written, or null
--format csv gives the same fields as columns (Custom0 to Custom9, PreviewSize...).
Exit status: 0 every drawing read, warnings included (a reader of the output that stops
early, as head does, ends the run quietly); 1 some could not be read or a preview not
written; 2 a bad command line, or output that could not be written. See kelread(1).
)";

int usage_error(std::FILE* err, const std::string& message) {
    print(err, "kelread: " + message + "\n" + kUsageLine +
                   "Try 'kelread --help' for the options and the fields of the output.\n");
    return kExitUsage;
}

}  // namespace

std::optional<int> parse(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err) {
    CLI::App app("", "kelread");
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", kVersion);
    app.add_option("FILE", options.files);
    app.add_flag("-r,--recursive", options.recursive);
    // One value a time, split at its commas, so that the option may be repeated and no
    // operand after it is taken for an ending.
    app.add_option("--ext", options.extensions)->delimiter(',')->allow_extra_args(false);
    app.add_option("--files-from", options.files_from);
    app.add_option("-j,--jobs", options.jobs)->check(CLI::Range(1u, 1024u));
    app.add_option("--format", options.format)->check(CLI::IsMember({"json", "csv"}));
    app.add_option("--codepage", options.code_page)->check(CLI::Range(1u, 65535u));
    app.add_option("--preview-dir", options.preview_dir)->check([](const std::string& dir) {
        return dir.empty() ? std::string("needs a folder") : std::string();
    });
    app.add_option("--preview-format", options.preview_format)
        ->check(CLI::IsMember({"png", "bmp"}));
    std::string shown;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        shown = std::string(kHelp) + kOutputHead + field_help() + kOutputTail;
    } catch (const CLI::CallForVersion&) {
        shown = std::string(kVersion) + "\n";
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    if (!shown.empty()) {
        if (!write_out(out, shown.data(), shown.size()) || !flush_out(out)) {
            return output_failed(err, write_failure(), kExitOk);
        }
        return kExitOk;
    }
    if (options.files.empty() && !options.files_from) {
        return usage_error(err, "no drawing given");
    }
    if (options.code_page && !drawing::is_valid_code_page(*options.code_page)) {
        return usage_error(err,
                           "code page " + std::to_string(*options.code_page) + " is not available");
    }
    const auto stdin_uses =
        std::count(options.files.begin(), options.files.end(), std::string("-")) +
        (options.files_from == std::string("-") ? 1 : 0);
    if (stdin_uses > 1) {
        return usage_error(err, "standard input can be read only once");
    }
    return std::nullopt;
}

std::vector<std::string> extension_list(const std::vector<std::string>& given) {
    std::vector<std::string> extensions;
    for (std::string extension : given) {
        while (!extension.empty() && extension.front() == '.') {
            extension.erase(extension.begin());
        }
        for (char& c : extension) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (!extension.empty()) {
            extensions.push_back(extension);
        }
    }
    if (given.empty()) {
        extensions.push_back("kel");
    }
    return extensions;
}

}  // namespace kelread
