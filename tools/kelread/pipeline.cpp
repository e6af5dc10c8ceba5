#include "tools/kelread/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "drawing/file_io.h"
#include "drawing/preview.h"
#include "drawing/read_ahead_source.h"
#include "drawing/section_locator.h"
#include "drawing/source.h"
#include "tools/kelread/kelread.h"
#include "tools/kelread/record.h"

namespace kelread {
namespace {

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
// larger one is read through ReadAheadSource in requests of kLargeFileBlock, which the scan
// searches where they landed while they are still in the processor's cache; the preview read
// reads the file itself.
constexpr size_t kWholeRead = size_t{1} << 20;
// A block that stays in a core's second-level cache. The system copies a read into it at the
// speed of memory, and the search that follows reads it from the cache: in one run over a
// 512 MiB drawing in the page cache this was faster than a map of the file (whose page tables
// are set up and torn down for every 4 KiB page), and faster than 1 MiB reads, which leave the
// cache before they are searched.
constexpr size_t kLargeFileBlock = size_t{128} << 10;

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
        if (!write_lines(out, output.lines, written, messages.line_start)) {
            return false;
        }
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
        if (bytes.size() + got > kStdinLimit) {
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

// True when the scan or the preview read found anything at all.
bool found_anything(const drawing::PropertyTable& table,
                    const std::optional<drawing::PreviewBitmap>& preview) {
    if (preview || table.has_text()) {
        return true;
    }
    for (const double real : table.reals) {
        if (real != 0.0) {
            return true;
        }
    }
    return false;
}

// A file without a drawing header is read like any drawing, as KelProps and the shell's
// handlers read it: only a file that also gives no property and no preview is "not a drawing".
// One whose header is damaged but whose properties or preview were found is reported with a
// warning on standard error, and counts as read. `scan(table)` runs the property scan over the
// bytes `source` gives (`source` itself, or a layer over it).
template <typename Scan>
void read_drawing(drawing::ByteSource& source, const Scan& scan, const Input& input,
                  const Context& context, Record& record, Outcome& outcome) {
    const bool header = drawing::has_drawing_header(source);
    drawing::PropertyTable table;
    table.text_form = context.text_form;
    scan(table);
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
    if (!context.previews || !preview) {
        return;
    }
    std::string problem;
    record.preview_file = context.previews->write(input.relative, *preview, problem);
    if (!record.preview_file) {
        outcome.messages += "kelread: " + record.path + ": " + problem + "\n";
        // A picture that no file can carry is the drawing's; a file not written is the run's.
        outcome.failed = outcome.failed || problem.rfind("cannot write", 0) == 0;
    }
}

// The scan over `scanned` from its first byte.
struct ScanOver {
    drawing::ByteSource& scanned;
    void operator()(drawing::PropertyTable& table) const {
        scanned.seek_to(0);
        table.scan(scanned);
    }
};

void read_drawing(drawing::ByteSource& source, const Input& input, const Context& context,
                  Record& record, Outcome& outcome) {
    read_drawing(source, ScanOver{source}, input, context, record, outcome);
}

// Reads an opened drawing, from `buffer` when it fits in kWholeRead bytes.
void read_file(drawing::ReadOnlyFile& file, std::vector<uint8_t>& buffer, const Input& input,
               const Context& context, Record& record, Outcome& outcome) {
    const int64_t length = file.opened_length();
    if (length >= 0 && static_cast<uint64_t>(length) <= kWholeRead) {
        // The drawing as long as the open found it, in one read; a shorter read is its end.
        // The buffer grows as the drawings do: a thread never touches more than it reads.
        const auto size = static_cast<size_t>(length);
        if (buffer.size() < size) {
            buffer.resize(std::min(kWholeRead, std::max(size, 2 * buffer.size())));
        }
        const size_t got = file.read(buffer.data(), size);
        drawing::MemorySource source(buffer.data(), got);
        read_drawing(source, input, context, record, outcome);
        return;
    }
    // The preview read seeks to its directory and reads the bitmap whole, which the layer would
    // only copy once more.
    drawing::ReadAheadSource ahead(file, kLargeFileBlock);
    read_drawing(file, ScanOver{ahead}, input, context, record, outcome);
}

drawing::ReadOnlyFile::Status open_input(drawing::ReadOnlyFile& file, const Input& input) {
#ifndef _WIN32
    if (input.folder) {
        return file.open_in(input.folder->fd(), input.path.c_str() + input.name_start,
                            input.regular);
    }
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
        if (record.error.empty()) {
            read_file(file, buffer, input, context, record, outcome);
        }
    }
    if (!record.error.empty()) {
        outcome.failed = true;
        outcome.messages = "kelread: " + record.path + ": " + record.error +
                           (input.reason.empty() ? "" : ": " + input.reason) + "\n" +
                           outcome.messages;
    }
    if (!outcome.messages.empty()) {
        output.messages.push_back({output.lines.size(), std::move(outcome.messages)});
    }
    output.failed = output.failed || outcome.failed;
    if (context.options.format == "csv") {
        output.lines += csv_row(record);
    } else {
        append_json_line(output.lines, record);
    }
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
        for (std::thread& reader : readers_) {
            reader.join();
        }
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // kExitOk or kExitSomeFailed; failure() says whether the output failed, and why.
    int run() {
        Input first;
        if (!inputs_.next(first)) {
            return status_;
        }
        std::vector<Input> taken;
        if (jobs_ == 1 || streaming_) {
            // The first drawing of a list that is still coming in goes out before the next name
            // is waited for, and with one job every drawing is read here.
            if (!read_here(first)) {
                return status_;
            }
            if (jobs_ == 1) {
                while (inputs_.next(first)) {
                    if (!read_here(first)) {
                        break;
                    }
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
        for (std::thread& reader : readers_) {
            reader.join();
        }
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
        if (output.failed) {
            status_ = kExitSomeFailed;
        }
        if (write_output(output, out_, err_) && (!flush || flush_out(out_))) {
            return true;
        }
        failure_ = write_failure();
        return false;
    }

    // The calling thread's part: hands out batches until the inputs end or the output fails.
    void take_all(std::vector<Input> batch) {
        bool more = true;
        while (more) {
            Input input;
            while (batch.size() < kBatch && (batch.empty() || !streaming_ || inputs_.ready()) &&
                   (more = inputs_.next(input))) {
                batch.push_back(std::move(input));
            }
            if (batch.empty()) {
                break;
            }
            std::unique_lock<std::mutex> lock(state_);
            space_.wait(lock, [this] { return stopped_ || taken_ < written_ + window_; });
            if (stopped_) {
                break;
            }
            slots_[taken_ % window_].inputs = std::move(batch);
            batch.clear();
            waiting_.push_back(taken_++);
            if (waiting_.size() > idle_ && readers_.size() < jobs_ && start_reader()) {
                continue;
            }
            work_.notify_one();
            // Without a reader (none could be started), the batch is read here.
            if (readers_.empty()) {
                read_batch(lock);
            }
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
            if (stopped_ || waiting_.empty()) {
                return;
            }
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
        for (const Input& input : inputs) {
            read_input(input, context_, buffer, output);
        }
        lock.lock();
        Slot& slot = slots_[index % window_];
        std::swap(slot.output, output);
        slot.ready = true;
        output.clear();
        if (writing_) {
            return;
        }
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

int read_inputs(InputQueue& inputs, const Context& context, unsigned jobs, bool streaming,
                std::FILE* out, std::FILE* err, std::optional<WriteFailure>& failure) {
    Pipeline pipeline(inputs, context, jobs, streaming, out, err);
    const int status = pipeline.run();
    failure = pipeline.failure();
    return status;
}

}  // namespace kelread
