#include "tools/kelread/output.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tools/kelread/console_output.h"
#include "tools/kelread/kelread.h"
#include "tools/kelread/text.h"

namespace kelread {

void print(std::FILE* stream, const std::string& text) {
    write_utf8(stream, text.data(), text.size());
}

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

WriteFailure write_failure() {
    const int error = errno;
#ifdef _WIN32
    const DWORD code = GetLastError();
    if (error == EPIPE || code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE ||
        code == ERROR_PIPE_NOT_CONNECTED) {
        return {true, std::string()};
    }
    return {false, code != 0 ? windows_reason(code) : errno_reason(error)};
#else
    return {error == EPIPE, errno_reason(error)};
#endif
}

int output_failed(std::FILE* err, const WriteFailure& failure, int status_so_far) {
    if (failure.reader_gone) {
        return status_so_far;
    }
    print(err, "kelread: cannot write the output: " + failure.reason + "\n");
    return kExitUsage;
}

}  // namespace kelread
