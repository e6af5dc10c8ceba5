#include "tools/kelread/kelread.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#endif

#include "drawing/code_page.h"
#include "drawing/file_io.h"
#include "drawing/preview.h"
#include "drawing/section_locator.h"
#include "drawing/source.h"
#include "tessary_version.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/console_output.h"
#include "tools/kelread/inputs.h"
#include "tools/kelread/picture.h"
#include "tools/kelread/record.h"
#include "tools/kelread/text.h"
#include "tools/png/png_writer.h"

namespace kelread {
namespace fs = std::filesystem;
namespace {

#ifndef _WIN32
// Linux has no ANSI code page: texts that name none are read as Western European, the code
// page of most Windows systems, unless --codepage says otherwise.
constexpr uint32_t kNativeSystemCodePage = 1252;
#endif

// Standard input that is not a file is read into memory first, since both reads seek; this
// bounds what a pipe may bring.
constexpr size_t kStdinLimit = size_t{256} << 20;

// How many batches of finished lines each thread may have waiting for an earlier one.
constexpr size_t kWindowPerJob = 4;
// Drawings a thread takes at a time, unless the list comes from standard input, where each
// line goes out as soon as its drawing is read. A drawing in the page cache takes some tens
// of microseconds; at 16 a time the threads met at the lock that hands them out often enough
// to wait there, at 64 they seldom do.
constexpr size_t kBatch = 64;
// Bytes of output a drawing's line is given room for ahead: most take a few hundred.
constexpr size_t kLineRoom = 1024;
// A drawing up to this size is read whole, in one read into the thread's buffer, and scanned
// there: the scan's windows and the preview read then cost no read or seek of their own. A
// larger one is read through the file.
constexpr size_t kWholeRead = size_t{1} << 20;

#define TESSARY_STRINGIZE2(x) #x
#define TESSARY_STRINGIZE(x) TESSARY_STRINGIZE2(x)
constexpr const char* kVersion =
    "kelread " TESSARY_STRINGIZE(TESSARY_VERSION_MAJOR) "." TESSARY_STRINGIZE(
        TESSARY_VERSION_MINOR) "." TESSARY_STRINGIZE(TESSARY_VERSION_PATCH) "." TESSARY_STRINGIZE(TESSARY_VERSION_TWEAK);

constexpr const char* kUsageLine = "usage: kelread [OPTIONS] FILE...\n";

constexpr const char* kFields = R"(
Output: one JSON object per line (UTF-8), in the order the drawings were given:
  path                the drawing as given, or as found below a folder
  error               only when it could not be read: "not found", "permission denied",
                      "is a directory", "not a regular file", "not a drawing", "too large"
  Title Subject Author Comments Keywords LastSavedBy RevisionNumber HyperlinkBase
                      texts in their own characters, or null when the drawing has none
  Custom              the ten custom fields, each a text or null
  EditingTimeMinutes  the total editing time in minutes
  Created LastUpdated local time as the drawing keeps it, "2024-03-01T14:05:00.000",
                      or null when it has none
  Preview             the stored bitmap: {size, width, height, bitCount}, or null
  PreviewFile         with --preview-dir: the file written, or null
--format csv gives the same fields as columns (Custom0 to Custom9, PreviewSize...).
Exit status: 0 every drawing read, warnings included; 1 some could not be read or a
preview not written; 2 a bad command line or output that could not be written. See kelread(1).)";

struct Options {
    std::vector<std::string> files;
    bool recursive = false;
    std::string extensions = "kel";
    std::optional<std::string> files_from;
    unsigned jobs = 0;
    std::string format = "json";
    std::optional<uint32_t> code_page;
    std::optional<std::string> preview_dir;
    std::string preview_format = "png";
};

void print(std::FILE* stream, const std::string& text) {
    write_utf8(stream, text.data(), text.size());
}

int usage_error(std::FILE* err, const std::string& message) {
    print(err, "kelread: " + message + "\n" + kUsageLine +
                   "Try 'kelread --help' for the options and the fields of the output.\n");
    return kExitUsage;
}

// Parses the command line; an exit status when the run ends here.
std::optional<int> parse(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err) {
    CLI::App app("Prints each drawing's summary properties, and writes its preview if asked.",
                 "kelread");
    app.set_help_flag("-h,--help", "Show this help and exit");
    app.set_version_flag("--version", kVersion, "Show the version and exit");
    app.add_option("FILE", options.files, "Drawings, and with -r folders; - reads standard input");
    app.add_flag("-r,--recursive", options.recursive,
                 "Walk folders and read the files whose names end in .kel (any case)");
    app.add_option("--ext", options.extensions,
                   "The endings -r takes, comma-separated (default: kel)")
        ->type_name("EXT[,EXT]");
    app.add_option("--files-from", options.files_from,
                   "Also read the drawings listed in LIST (- for standard input), one a line "
                   "or separated by NUL")
        ->type_name("LIST");
    app.add_option("-j,--jobs", options.jobs,
                   "Read N drawings at a time (default: the number of processors)")
        ->check(CLI::Range(1u, 1024u))
        ->type_name("N");
    app.add_option("--format", options.format, "json (JSON Lines, the default) or csv")
        ->check(CLI::IsMember({"json", "csv"}))
        ->type_name("FORMAT");
    app.add_option("--codepage", options.code_page,
                   "Read texts as a system whose ANSI code page is N would: the code page of "
                   "texts that name none (default: the system's)")
        ->check(CLI::Range(1u, 65535u))
        ->type_name("N");
    app.add_option("--preview-dir", options.preview_dir,
                   "Write each preview into DIR (created), named after the drawing")
        ->check([](const std::string& dir) {
            return dir.empty() ? std::string("needs a folder") : std::string();
        })
        ->type_name("DIR");
    app.add_option("--preview-format", options.preview_format, "png (the default) or bmp")
        ->check(CLI::IsMember({"png", "bmp"}))
        ->type_name("FORMAT");
    app.footer(kFields);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        print(out, app.help());
        return kExitOk;
    } catch (const CLI::CallForVersion&) {
        print(out, std::string(kVersion) + "\n");
        return kExitOk;
    } catch (const CLI::ParseError& error) {
        return usage_error(err, error.what());
    }
    if (options.files.empty() && !options.files_from)
        return usage_error(err, "no drawing given");
    if (options.code_page && !drawing::is_valid_code_page(*options.code_page))
        return usage_error(err,
                           "code page " + std::to_string(*options.code_page) + " is not available");
    const auto stdin_uses =
        std::count(options.files.begin(), options.files.end(), std::string("-")) +
        (options.files_from == std::string("-") ? 1 : 0);
    if (stdin_uses > 1)
        return usage_error(err, "standard input can be read only once");
    return std::nullopt;
}

std::vector<std::string> extension_list(const std::string& text) {
    std::vector<std::string> extensions;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string extension = text.substr(start, end - start);
        while (!extension.empty() && extension.front() == '.')
            extension.erase(extension.begin());
        for (char& c : extension)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!extension.empty())
            extensions.push_back(extension);
        start = end + 1;
    }
    return extensions;
}

fs::path fs_path(const std::string& path) {
#ifdef _WIN32
    return fs::path(wide_of(path));
#else
    return fs::path(path);
#endif
}

std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(wide_of(path).c_str(), wide_of(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Writes previews into one folder, never twice under one name in a run.
class PreviewWriter {
  public:
    PreviewWriter(std::string dir, bool png) : dir_(std::move(dir)), png_(png) {}

    // The file's path as shown, or none with `problem` set.
    std::optional<std::string> write(const std::string& relative,
                                     const drawing::PreviewBitmap& preview, std::string& problem) {
        std::vector<uint8_t> bytes;
        if (png_) {
            const auto picture = decode_preview(preview);
            if (!picture) {
                problem = "the preview is not a bitmap that can be converted";
                return std::nullopt;
            }
            bytes = png::encode_rgb(picture->width, picture->height, picture->rgb);
        } else if (const auto header = bitmap_file_header(preview)) {
            bytes.assign(header->begin(), header->end());
            bytes.insert(bytes.end(), preview.bytes.get(), preview.bytes.get() + preview.size);
        }
        if (bytes.empty()) {
            problem = "the preview is not a bitmap with a usable header";
            return std::nullopt;
        }
        const std::string name = claim(relative);
        std::string shown = dir_;
        if (!shown.empty() && shown.back() != '/' && shown.back() != '\\')
            shown += kSeparator;
        for (const char c : name)
            shown += c == '/' ? kSeparator : c;
        std::error_code error;
        fs::create_directories(fs_path(shown).parent_path(), error);
        std::FILE* file = open_file(shown, "wb");
        bool ok = file != nullptr;
        if (file) {
            ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            ok = std::fclose(file) == 0 && ok;
            if (!ok)
                fs::remove(fs_path(shown), error);
        }
        if (!ok) {
            problem = "cannot write " + shown;
            return std::nullopt;
        }
        return shown;
    }

  private:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif

    // "a/plan.kel.png", or "a/plan.kel.2.png" when this run already wrote the first; names are
    // compared without case, so that a folder that ignores case keeps them apart too.
    std::string claim(const std::string& relative) {
        const std::string extension = png_ ? ".png" : ".bmp";
        std::lock_guard<std::mutex> lock(mutex_);
        for (unsigned n = 1;; ++n) {
            std::string name = relative + (n == 1 ? "" : "." + std::to_string(n)) + extension;
            std::string key = name;
            for (char& c : key)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (taken_.insert(key).second)
                return name;
        }
    }

    std::string dir_;
    bool png_;
    std::mutex mutex_;
    std::set<std::string> taken_;
};

struct Context {
    const Options& options;
    drawing::TextForm text_form;
    std::FILE* in;
    PreviewWriter* previews;
};

// What one input gives besides its line: its messages for standard error, and whether it failed.
struct Outcome {
    std::string messages;
    bool failed = false;
};

// What a run of inputs gives: their lines one after the other, and the messages for standard
// error, each to go out just before the line that starts at its offset.
struct Output {
    struct Messages {
        size_t line_start;
        std::string text;
    };
    std::string lines;
    std::vector<Messages> messages;
    bool failed = false;

    // Empties the output and keeps its memory for the next run.
    void clear() {
        lines.clear();
        messages.clear();
        failed = false;
    }
};

bool write_lines(std::FILE* out, const std::string& lines, size_t from, size_t to) {
    const size_t count = to - from;
    return (count == 0 || write_utf8(out, lines.data() + from, count)) && !std::ferror(out);
}

// Writes `output`, each message before its line. False when the lines could not be written;
// what comes after them is left out.
bool write_output(const Output& output, std::FILE* out, std::FILE* err) {
    size_t written = 0;
    for (const Output::Messages& messages : output.messages) {
        if (!write_lines(out, output.lines, written, messages.line_start))
            return false;
        written = messages.line_start;
        print(err, messages.text);
    }
    return write_lines(out, output.lines, written, output.lines.size());
}

const char* open_error(drawing::ReadOnlyFile::Status status) {
    using Status = drawing::ReadOnlyFile::Status;
    switch (status) {
        case Status::kOpen:
            return "";
        case Status::kNotFound:
            return "not found";
        case Status::kAccessDenied:
            return "permission denied";
        case Status::kDirectory:
            return "is a directory";
        case Status::kNotAPlainFile:
            return "not a regular file";
        case Status::kFailed:
            break;
    }
    return "cannot be opened";
}

// Standard input's bytes, whole; false beyond the limit.
bool read_stdin(std::FILE* in, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (bytes.size() + got > kStdinLimit)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

// True when the scan or the preview read found anything at all.
bool found_anything(const drawing::PropertyTable& table,
                    const std::optional<drawing::PreviewBitmap>& preview) {
    if (preview || table.has_text())
        return true;
    for (const double real : table.reals)
        if (real != 0.0)
            return true;
    return false;
}

// A file without a drawing header is read like any drawing, as KelProps and the shell's
// handlers read it: only a file that also gives no property and no preview is "not a drawing".
// One whose header is damaged but whose properties or preview were found is reported with a
// warning on standard error, and counts as read.
void read_drawing(drawing::ByteSource& source, const Input& input, const Context& context,
                  Record& record, Outcome& outcome) {
    const bool header = drawing::has_drawing_header(source);
    drawing::PropertyTable table;
    table.text_form = context.text_form;
    source.seek_to(0);
    table.scan(source);
    const auto preview = drawing::read_preview_bitmap(source);
    if (!header) {
        if (!found_anything(table, preview)) {
            record.error = "not a drawing";
            return;
        }
        outcome.messages +=
            "kelread: " + record.path + ": warning: no drawing header; read all the same\n";
    }
    fill_record(record, table, preview);
    if (!context.previews || !preview)
        return;
    std::string problem;
    record.preview_file = context.previews->write(input.relative, *preview, problem);
    if (!record.preview_file) {
        outcome.messages += "kelread: " + record.path + ": " + problem + "\n";
        // A picture that no file can carry is the drawing's; a file not written is the run's.
        outcome.failed = outcome.failed || problem.rfind("cannot write", 0) == 0;
    }
}

// Reads an opened drawing, from `buffer` when it fits in kWholeRead bytes.
void read_file(drawing::ReadOnlyFile& file, std::vector<uint8_t>& buffer, const Input& input,
               const Context& context, Record& record, Outcome& outcome) {
    const int64_t length = file.opened_length();
    if (length >= 0 && static_cast<uint64_t>(length) <= kWholeRead) {
        // The drawing as long as the open found it, in one read; a shorter read is its end.
        // The buffer grows as the drawings do: a thread never touches more than it reads.
        const auto size = static_cast<size_t>(length);
        if (buffer.size() < size)
            buffer.resize(std::min(kWholeRead, std::max(size, 2 * buffer.size())));
        const size_t got = file.read(buffer.data(), size);
        drawing::MemorySource source(buffer.data(), got);
        read_drawing(source, input, context, record, outcome);
        return;
    }
    read_drawing(file, input, context, record, outcome);
}

drawing::ReadOnlyFile::Status open_input(drawing::ReadOnlyFile& file, const Input& input) {
#ifndef _WIN32
    if (input.folder)
        return file.open_in(input.folder->fd(), input.path.c_str() + input.name_start,
                            input.regular);
#endif
    return file.open(input.path.c_str());
}

// Appends the input's line to `output`. `buffer` is the calling thread's, kept from one drawing
// to the next.
void read_input(const Input& input, const Context& context, std::vector<uint8_t>& buffer,
                Output& output) {
    Outcome outcome;
    Record record;
    record.path = input.path;
    record.previews_asked = context.previews != nullptr;
    record.error = input.error;
    if (record.error.empty() && input.from_stdin) {
        const int fd = fileno(context.in);
#ifdef _WIN32
        struct _stati64 st;
        const bool seekable = _fstati64(fd, &st) == 0 && (st.st_mode & _S_IFREG);
#else
        struct stat st;
        const bool seekable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
        if (seekable) {
            drawing::DescriptorSource source(fd);
            read_drawing(source, input, context, record, outcome);
        } else {
            std::vector<uint8_t> bytes;
            if (!read_stdin(context.in, bytes)) {
                record.error = "too large";
            } else {
                drawing::MemorySource source(bytes.data(), bytes.size());
                read_drawing(source, input, context, record, outcome);
            }
        }
    } else if (record.error.empty()) {
        drawing::ReadOnlyFile file;
        record.error = open_error(open_input(file, input));
        if (record.error.empty())
            read_file(file, buffer, input, context, record, outcome);
    }
    if (!record.error.empty()) {
        outcome.failed = true;
        outcome.messages =
            "kelread: " + record.path + ": " + record.error + "\n" + outcome.messages;
    }
    if (!outcome.messages.empty())
        output.messages.push_back({output.lines.size(), std::move(outcome.messages)});
    output.failed = output.failed || outcome.failed;
    if (context.options.format == "csv")
        output.lines += csv_row(record);
    else
        append_json_line(output.lines, record);
}

// Reads the inputs and writes their lines in input order. With one job the calling thread
// does both; with more, `jobs` threads take `batch` inputs at a time in turn, at most a window
// of batches ahead of the one being written, and the calling thread writes.
class Pipeline {
  public:
    // `batch` is 1 where each input must go out as soon as it comes in.
    Pipeline(InputQueue& inputs, const Context& context, unsigned jobs, size_t batch)
        : inputs_(inputs),
          context_(context),
          jobs_(jobs),
          batch_(batch),
          window_(kWindowPerJob * jobs),
          slots_(window_) {}

    // The exit status: kExitUsage when writing failed.
    int run(std::FILE* out, std::FILE* err) {
        if (jobs_ == 1)
            return run_alone(out, err);
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < jobs_; ++i)
            workers.emplace_back([this] { work(); });
        int status = kExitOk;
        Output output;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(state_);
                ready_.wait(lock, [this] {
                    return slots_[written_ % window_].ready || (exhausted_ && written_ == taken_);
                });
                Slot& slot = slots_[written_ % window_];
                if (!slot.ready)
                    break;
                // The slot keeps the memory of the output written last, for its next batch.
                std::swap(output, slot.output);
                slot.ready = false;
                ++written_;
            }
            space_.notify_one();
            if (output.failed)
                status = kExitSomeFailed;
            if (!write_output(output, out, err)) {
                write_error_ = errno;
                status = kExitUsage;
                break;
            }
            output.clear();
        }
        {
            std::lock_guard<std::mutex> lock(state_);
            stopped_ = true;
        }
        space_.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        return status;
    }

    // errno of the write that failed.
    int write_error() const { return write_error_; }

  private:
    struct Slot {
        bool ready = false;
        Output output;
    };

    int run_alone(std::FILE* out, std::FILE* err) {
        int status = kExitOk;
        std::vector<uint8_t> buffer;
        Output output;
        Input input;
        while (inputs_.next(input)) {
            read_input(input, context_, buffer, output);
            if (output.failed)
                status = kExitSomeFailed;
            if (!write_output(output, out, err)) {
                write_error_ = errno;
                return kExitUsage;
            }
            output.clear();
        }
        return status;
    }

    void work() {
        std::vector<uint8_t> buffer;
        std::vector<Input> batch;
        Output output;
        for (;;) {
            batch.clear();
            size_t index = 0;
            {
                // One thread at a time takes inputs, in order, and only within the window. A
                // batch a time keeps the threads from queueing for the lock at every drawing.
                std::lock_guard<std::mutex> taking(taking_);
                {
                    std::unique_lock<std::mutex> lock(state_);
                    space_.wait(lock, [this] { return stopped_ || taken_ < written_ + window_; });
                    if (stopped_ || exhausted_)
                        return;
                }
                Input input;
                bool more = true;
                while (batch.size() < batch_ && (more = inputs_.next(input)))
                    batch.push_back(std::move(input));
                std::lock_guard<std::mutex> lock(state_);
                if (!batch.empty())
                    index = taken_++;
                if (!more)
                    exhausted_ = true;
                if (batch.empty()) {
                    ready_.notify_one();
                    return;
                }
            }
            // Room for lines of a usual length at once, rather than a string that doubles its
            // way up, copying, into memory the system has not yet handed over.
            output.lines.reserve(batch.size() * kLineRoom);
            for (const Input& input : batch)
                read_input(input, context_, buffer, output);
            {
                std::lock_guard<std::mutex> lock(state_);
                Slot& slot = slots_[index % window_];
                std::swap(slot.output, output);
                slot.ready = true;
            }
            ready_.notify_one();
            output.clear();
        }
    }

    InputQueue& inputs_;
    const Context& context_;
    unsigned jobs_;
    size_t batch_;
    size_t window_;  // in batches
    std::vector<Slot> slots_;
    std::mutex taking_;
    std::mutex state_;
    std::condition_variable ready_;
    std::condition_variable space_;
    size_t taken_ = 0;    // batches handed out
    size_t written_ = 0;  // batches written
    bool exhausted_ = false;
    bool stopped_ = false;
    int write_error_ = 0;
};

int write_failed(std::FILE* err, int error) {
    print(err, std::string("kelread: cannot write the output: ") + std::strerror(error) + "\n");
    return kExitUsage;
}

}  // namespace

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
    Options options;
    if (const auto status = parse(argc, argv, options, out, err)) {
        if (*status == kExitOk && (std::fflush(out) != 0 || std::ferror(out)))
            return write_failed(err, errno);
        return *status;
    }

    std::FILE* list = nullptr;
    if (options.files_from == std::string("-")) {
        list = in;
    } else if (options.files_from) {
        list = open_file(*options.files_from, "rb");
        if (!list) {
            print(err, "kelread: cannot read the list " + *options.files_from + ": " +
                           std::strerror(errno) + "\n");
            return kExitUsage;
        }
    }
    struct ListCloser {
        std::FILE* list;
        std::FILE* in;
        ~ListCloser() {
            if (list && list != in)
                std::fclose(list);
        }
    } list_closer{list, in};

    std::optional<PreviewWriter> previews;
    if (options.preview_dir) {
        std::error_code error;
        fs::create_directories(fs_path(*options.preview_dir), error);
        if (!is_folder(*options.preview_dir)) {
            print(err, "kelread: cannot create the folder " + *options.preview_dir + "\n");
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
        if (!write_utf8(out, header.data(), header.size()))
            return write_failed(err, errno);
    }
    unsigned jobs = options.jobs;
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    const Context context{options, text_form, in, previews ? &*previews : nullptr};
    Pipeline pipeline(inputs, context, jobs, list == in ? 1 : kBatch);
    const int status = pipeline.run(out, err);
    if (status == kExitUsage)
        return write_failed(err, pipeline.write_error());
    if (std::fflush(out) != 0 || std::ferror(out))
        return write_failed(err, errno);
    return status;
}

}  // namespace kelread
