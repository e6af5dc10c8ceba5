#include "tools/kelread/kelread.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#endif

#include "drawing/code_page.h"
#include "drawing/file_io.h"
#include "drawing/preview.h"
#include "drawing/read_ahead_source.h"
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
// Drawings handed to a reader at a time at most. A drawing in the page cache takes some tens of
// microseconds; at 16 a time the threads met at the lock that hands them out often enough to
// wait there, at 64 they seldom do.
constexpr size_t kBatch = 64;
// Bytes of output a drawing's line is given room for ahead: most take a few hundred.
constexpr size_t kLineRoom = 1024;
// A drawing up to this size is read whole, in one read into the thread's buffer, and scanned
// there: the scan's windows and the preview read then cost no read or seek of their own. A
// larger one is read through ReadAheadSource, in requests of up to a MiB that the scan searches
// where they landed, rather than one read per window. It is not mapped: another program may
// shorten the file at any moment, and a mapped page past the new end faults the whole process,
// where a read only comes short.
constexpr size_t kWholeRead = size_t{1} << 20;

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

void print(std::FILE* stream, const std::string& text) {
    write_utf8(stream, text.data(), text.size());
}

// Why a write of the output failed: its reader went away, or the system's reason.
struct WriteFailure {
    bool reader_gone = false;
    std::string reason;
};

// Every byte of the output goes through here: the lines, the CSV header, the help. False when
// the stream refused them; write_failure() then says why.
bool write_out(std::FILE* out, const char* bytes, size_t count) {
#ifdef _WIN32
    SetLastError(0);
#endif
    return (count == 0 || write_utf8(out, bytes, count)) && !std::ferror(out);
}

bool flush_out(std::FILE* out) {
#ifdef _WIN32
    SetLastError(0);
#endif
    return std::fflush(out) == 0 && !std::ferror(out);
}

// Taken right after write_out or flush_out failed. A reader that closed its end of a pipe (head
// once it has its lines) gives EPIPE, SIGPIPE being ignored. On Windows WriteFile to such a pipe
// fails with ERROR_NO_DATA ("the pipe is being closed"), which the C runtime turns into EINVAL;
// ERROR_BROKEN_PIPE (EPIPE) and ERROR_PIPE_NOT_CONNECTED (no process at the other end, what
// Wine gives for a closed Unix pipe) say the same.
WriteFailure write_failure() {
    const int error = errno;
#ifdef _WIN32
    const DWORD code = GetLastError();
    if (error == EPIPE || code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
        code == ERROR_PIPE_NOT_CONNECTED)
        return {true, std::string()};
    return {false, code != 0 ? windows_reason(code) : errno_reason(error)};
#else
    return {error == EPIPE, errno_reason(error)};
#endif
}

// The status of a run whose output failed: a reader that went away ends it quietly with the
// status so far, as other tools in a pipeline do; anything else is reported.
int output_failed(std::FILE* err, const WriteFailure& failure, int status_so_far) {
    if (failure.reader_gone)
        return status_so_far;
    print(err, "kelread: cannot write the output: " + failure.reason + "\n");
    return kExitUsage;
}

int usage_error(std::FILE* err, const std::string& message) {
    print(err, "kelread: " + message + "\n" + kUsageLine +
                   "Try 'kelread --help' for the options and the fields of the output.\n");
    return kExitUsage;
}

// Parses the command line; an exit status when the run ends here.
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
        if (!write_out(out, shown.data(), shown.size()) || !flush_out(out))
            return output_failed(err, write_failure(), kExitOk);
        return kExitOk;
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

// The endings --ext gives (CLI11 has split them at their commas), lower-case and without
// their dots; kel when none is given.
std::vector<std::string> extension_list(const std::vector<std::string>& given) {
    std::vector<std::string> extensions;
    for (std::string extension : given) {
        while (!extension.empty() && extension.front() == '.')
            extension.erase(extension.begin());
        for (char& c : extension)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (!extension.empty())
            extensions.push_back(extension);
    }
    if (given.empty())
        extensions.push_back("kel");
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
        int reason = errno;
        if (file) {
            ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            reason = errno;
            if (std::fclose(file) != 0 && ok) {
                ok = false;
                reason = errno;
            }
            if (!ok)
                fs::remove(fs_path(shown), error);
        }
        if (!ok) {
            problem = "cannot write " + shown + ": " + errno_reason(reason);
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
    return write_out(out, lines.data() + from, to - from);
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

// Whether the stream reads a regular file: one that can seek, and that holds all it will hold.
bool is_regular_file(std::FILE* stream) {
    const int fd = fileno(stream);
#ifdef _WIN32
    struct _stati64 st;
    return _fstati64(fd, &st) == 0 && (st.st_mode & _S_IFREG);
#else
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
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
// warning on standard error, and counts as read. The scan reads `scanned`, which gives the bytes
// `source` gives (`source` itself, or a layer over it).
void read_drawing(drawing::ByteSource& source, drawing::ByteSource& scanned, const Input& input,
                  const Context& context, Record& record, Outcome& outcome) {
    const bool header = drawing::has_drawing_header(source);
    drawing::PropertyTable table;
    table.text_form = context.text_form;
    scanned.seek_to(0);
    table.scan(scanned);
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
        read_drawing(source, source, input, context, record, outcome);
        return;
    }
    // The preview read seeks to its directory and reads the bitmap whole, which the layer would
    // only copy once more.
    drawing::ReadAheadSource ahead(file);
    read_drawing(file, ahead, input, context, record, outcome);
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
        if (is_regular_file(context.in)) {
            drawing::DescriptorSource source(fileno(context.in));
            read_drawing(source, source, input, context, record, outcome);
        } else {
            std::vector<uint8_t> bytes;
            if (!read_stdin(context.in, bytes)) {
                record.error = "too large";
            } else {
                drawing::MemorySource source(bytes.data(), bytes.size());
                read_drawing(source, source, input, context, record, outcome);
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
        outcome.messages = "kelread: " + record.path + ": " + record.error +
                           (input.reason.empty() ? "" : ": " + input.reason) + "\n" +
                           outcome.messages;
    }
    if (!outcome.messages.empty())
        output.messages.push_back({output.lines.size(), std::move(outcome.messages)});
    output.failed = output.failed || outcome.failed;
    if (context.options.format == "csv")
        output.lines += csv_row(record);
    else
        append_json_line(output.lines, record);
}

// Reads the inputs and writes their lines in input order.
//
// The calling thread takes the inputs, kBatch at a time, and never more than a window of batches
// ahead of the one written. From a list still coming in (`streaming`) a batch holds only the
// names that have arrived, and lines are flushed as soon as they are written, so that each goes
// out once its drawing is read.
// Reader threads are started only for batches that no running reader is free to take, up to
// `jobs`: one drawing is read on the calling thread, with no reader started, and a few drawings
// start no more readers than they fill batches. A reader that finishes the batch next in line
// writes it and every finished batch after it; the others go on reading meanwhile.
class Pipeline {
  public:
    Pipeline(InputQueue& inputs, const Context& context, unsigned jobs, bool streaming,
             std::FILE* out, std::FILE* err)
        : inputs_(inputs),
          context_(context),
          jobs_(jobs),
          streaming_(streaming),
          window_(kWindowPerJob * jobs),
          slots_(window_),
          out_(out),
          err_(err) {}

    ~Pipeline() {
        for (std::thread& reader : readers_)
            reader.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // kExitOk or kExitSomeFailed; failure() says whether the output failed, and why.
    int run() {
        Input first;
        if (!inputs_.next(first))
            return status_;
        std::vector<Input> taken;
        if (jobs_ == 1 || streaming_) {
            // The first drawing of a list that is still coming in goes out before the next name
            // is waited for, and with one job every drawing is read here.
            if (!read_here(first))
                return status_;
            if (jobs_ == 1) {
                while (inputs_.next(first)) {
                    if (!read_here(first))
                        break;
                }
                return status_;
            }
        } else {
            Input second;
            if (!inputs_.next(second)) {
                read_here(first);
                return status_;
            }
            taken.push_back(std::move(first));
            taken.push_back(std::move(second));
        }
        take_all(std::move(taken));
        for (std::thread& reader : readers_)
            reader.join();
        readers_.clear();
        return status_;
    }

    const std::optional<WriteFailure>& failure() const { return failure_; }

  private:
    struct Slot {
        std::vector<Input> inputs;
        bool ready = false;  // `output` holds the batch's lines
        Output output;
    };

    // Reads one input on the calling thread and writes its line; false when the output failed.
    bool read_here(const Input& input) {
        read_input(input, context_, buffer_, output_);
        // Flushed before the list is waited for.
        const bool written = write(output_, streaming_ && !inputs_.ready());
        output_.clear();
        return written;
    }

    // Writes one batch's output, and flushes it where asked; false, with the failure kept, when
    // the output failed. Called by one thread at a time, without the state lock.
    bool write(const Output& output, bool flush) {
        if (output.failed)
            status_ = kExitSomeFailed;
        if (write_output(output, out_, err_) && (!flush || flush_out(out_)))
            return true;
        failure_ = write_failure();
        return false;
    }

    // The calling thread's part: hands out batches until the inputs end or the output fails.
    void take_all(std::vector<Input> batch) {
        bool more = true;
        while (more) {
            Input input;
            while (batch.size() < kBatch && (batch.empty() || !streaming_ || inputs_.ready()) &&
                   (more = inputs_.next(input)))
                batch.push_back(std::move(input));
            if (batch.empty())
                break;
            std::unique_lock<std::mutex> lock(state_);
            space_.wait(lock, [this] { return stopped_ || taken_ < written_ + window_; });
            if (stopped_)
                break;
            slots_[taken_ % window_].inputs = std::move(batch);
            batch.clear();
            waiting_.push_back(taken_++);
            if (waiting_.size() > idle_ && readers_.size() < jobs_ && start_reader())
                continue;
            work_.notify_one();
            // Without a reader (none could be started), the batch is read here.
            if (readers_.empty())
                read_batch(lock);
        }
        std::lock_guard<std::mutex> lock(state_);
        listed_all_ = true;
        work_.notify_all();
    }

    bool start_reader() {
        try {
            readers_.emplace_back([this] { read_batches(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void read_batches() {
        std::unique_lock<std::mutex> lock(state_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [this] { return stopped_ || !waiting_.empty() || listed_all_; });
            --idle_;
            if (stopped_ || waiting_.empty())
                return;
            read_batch(lock);
        }
    }

    // Reads the first waiting batch, then writes what is ready in order unless another thread
    // is writing. Where lines must show at once, the output is flushed whenever the writing
    // catches up with the reading, rather than after every line. `lock` holds the state lock,
    // and is let go while reading and writing.
    void read_batch(std::unique_lock<std::mutex>& lock) {
        const size_t index = waiting_.front();
        waiting_.pop_front();
        std::vector<Input> inputs = std::move(slots_[index % window_].inputs);
        lock.unlock();
        // The reader's own memory, kept from one batch to the next: the drawing buffer, and
        // room for lines of a usual length at once.
        thread_local std::vector<uint8_t> buffer;
        thread_local Output output;
        output.lines.reserve(inputs.size() * kLineRoom);
        for (const Input& input : inputs)
            read_input(input, context_, buffer, output);
        lock.lock();
        Slot& slot = slots_[index % window_];
        std::swap(slot.output, output);
        slot.ready = true;
        output.clear();
        if (writing_)
            return;
        writing_ = true;
        while (!stopped_ && slots_[written_ % window_].ready) {
            Slot& next = slots_[written_ % window_];
            std::swap(next.output, output);
            next.ready = false;
            const bool caught_up = !slots_[(written_ + 1) % window_].ready;
            lock.unlock();
            const bool written = write(output, streaming_ && caught_up);
            output.clear();
            lock.lock();
            ++written_;
            space_.notify_one();
            if (!written) {
                stopped_ = true;
                space_.notify_all();
                work_.notify_all();
            }
        }
        writing_ = false;
    }

    InputQueue& inputs_;
    const Context& context_;
    unsigned jobs_;
    bool streaming_;
    size_t window_;  // in batches
    std::vector<Slot> slots_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<std::thread> readers_;  // started and joined by the calling thread
    // The calling thread's memory while it reads by itself.
    std::vector<uint8_t> buffer_;
    Output output_;

    std::mutex state_;
    std::condition_variable work_;   // a batch waits, the list has ended, or the run stopped
    std::condition_variable space_;  // a batch was written, or the run stopped
    std::deque<size_t> waiting_;     // batches handed out and not yet taken by a reader
    size_t idle_ = 0;                // readers waiting for a batch
    size_t taken_ = 0;               // batches handed out
    size_t written_ = 0;             // batches written
    bool writing_ = false;
    bool listed_all_ = false;
    bool stopped_ = false;
    // Set only by the thread writing, and read after the readers have ended.
    int status_ = kExitOk;
    std::optional<WriteFailure> failure_;
};

}  // namespace

int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
    Options options;
    if (const auto status = parse(argc, argv, options, out, err))
        return *status;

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
            if (list && list != in)
                std::fclose(list);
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
        if (!write_out(out, header.data(), header.size()))
            return output_failed(err, write_failure(), kExitOk);
    }
    unsigned jobs = options.jobs;
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    const Context context{options, text_form, in, previews ? &*previews : nullptr};
    // A list read from a pipe may be written while the run goes on: each of its lines goes out
    // as soon as its drawing is read.
    const bool streaming = list && !is_regular_file(list);
    Pipeline pipeline(inputs, context, jobs, streaming, out, err);
    const int status = pipeline.run();
    if (pipeline.failure())
        return output_failed(err, *pipeline.failure(), status);
    if (!flush_out(out))
        return output_failed(err, write_failure(), status);
    return status;
}

}  // namespace kelread
