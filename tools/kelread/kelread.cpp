#include "tools/kelread/kelread.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "drawing/code_page.h"
#include "tools/kelread/inputs.h"
#include "tools/kelread/options.h"
#include "tools/kelread/output.h"
#include "tools/kelread/pipeline.h"
#include "tools/kelread/preview_writer.h"
#include "tools/kelread/record.h"
#include "tools/kelread/text.h"

namespace kelread {
namespace fs = std::filesystem;
namespace {

#ifndef _WIN32
// Linux has no ANSI code page: texts that name none are read as Western European, the code
// page of most Windows systems, unless --codepage says otherwise.
constexpr uint32_t kNativeSystemCodePage = 1252;
#endif

}  // namespace

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
    Options options;
    if (const auto status = parse(argc, argv, options, out, err)) {
        return *status;
    }

    std::FILE* list = nullptr;
    if (options.files_from == std::string("-")) {
        list = in;
    } else if (options.files_from) {
        list = open_file(*options.files_from, "rb");
        if (!list) {
            print(err, "kelread: cannot read the list " + *options.files_from + ": " +
                           errno_reason(errno) + "\n");
            return kExitUsage;
        }
    }
    struct ListCloser {
        std::FILE* list;
        std::FILE* in;
        ~ListCloser() {
            if (list && list != in) {
                std::fclose(list);
            }
        }
    } list_closer{list, in};

    std::optional<PreviewWriter> previews;
    if (options.preview_dir) {
        std::error_code error;
        fs::create_directories(fs_path(*options.preview_dir), error);
        if (!is_folder(*options.preview_dir)) {
            print(err, "kelread: cannot create the folder " + *options.preview_dir + ": " +
                           (error ? error.message() : errno_reason(ENOTDIR)) + "\n");
            return kExitUsage;
        }
        previews.emplace(*options.preview_dir, options.preview_format == "png");
    }

    drawing::TextForm text_form;
    text_form.utf8 = true;
#ifdef _WIN32
    // The system's code page stays what it is; the option names the one that stands in for it.
    text_form.fallback_code_page = options.code_page.value_or(0);
#else
    drawing::set_system_ansi_code_page(options.code_page.value_or(kNativeSystemCodePage));
#endif

    InputOptions input_options;
    input_options.arguments = options.files;
    input_options.recursive = options.recursive;
    input_options.extensions = extension_list(options.extensions);
    InputQueue inputs(std::move(input_options), list);

    if (options.format == "csv") {
        const std::string header = csv_header();
        if (!write_out(out, header.data(), header.size())) {
            return output_failed(err, write_failure(), kExitOk);
        }
    }
    unsigned jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    const Context context{options, text_form, in, previews ? &*previews : nullptr};
    // A list read from a pipe may be written while the run goes on: each of its lines goes out
    // as soon as its drawing is read.
    const bool streaming = list && !is_regular_file(list);
    std::optional<WriteFailure> failure;
    const int status = read_inputs(inputs, context, jobs, streaming, out, err, failure);
    if (failure) {
        return output_failed(err, *failure, status);
    }
    if (!flush_out(out)) {
        return output_failed(err, write_failure(), status);
    }
    return status;
}

}  // namespace kelread
