// Where kelread's output and messages go out: every byte of standard output passes through
// write_out, so that a failed write is noticed where it happens and reported one way.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kelread {

// Writes `text` to `stream` (standard error's messages); a failure there is not reported.
void print(std::FILE* stream, const std::string& text);

// Why a write of the output failed: its reader went away, or the system's reason.
struct WriteFailure {
    bool reader_gone = false;
    std::string reason;
};

// Every byte of the output goes through here: the lines, the CSV header, the help. False when
// the stream refused them; write_failure() then says why.
bool write_out(std::FILE* out, const char* bytes, size_t count);

bool flush_out(std::FILE* out);

// Taken right after write_out or flush_out failed. A reader that closed its end of a pipe (head
// once it has its lines) gives EPIPE, SIGPIPE being ignored. On Windows WriteFile to such a pipe
// fails with ERROR_NO_DATA ("the pipe is being closed"), which the C runtime turns into EINVAL;
// ERROR_BROKEN_PIPE (EPIPE) and ERROR_PIPE_NOT_CONNECTED (no process at the other end, what
// Wine gives for a closed Unix pipe) say the same.
WriteFailure write_failure();

// The status of a run whose output failed: a reader that went away ends it quietly with the
// status so far, as other tools in a pipeline do; anything else is reported.
int output_failed(std::FILE* err, const WriteFailure& failure, int status_so_far);

}  // namespace kelread
