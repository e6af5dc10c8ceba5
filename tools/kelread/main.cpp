#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "tools/kelread/text.h"
#endif

#include "tools/kelread/kelread.h"

namespace {

// Lines go out in large writes; each is written whole or the run stops.
char output_buffer[1 << 16];

}  // namespace

#ifdef _WIN32
// The wide entry point: arguments arrive as the user typed them, whatever the ANSI code page
// holds, and go on as UTF-8.
int wmain(int argc, wchar_t** wargv) {
    // JSON lines end in "\n" on every system, and drawings on standard input are bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(kelread::utf8_of(wargv[i]));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    return kelread::run(argc, argv.data(), stdin, stdout, stderr);
}
#else
int main(int argc, char** argv) {
    // A reader that went away (head once it has its lines) shows as EPIPE from the write, and
    // the run ends quietly with its status, rather than killed by the signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    return kelread::run(argc, argv, stdin, stdout, stderr);
}
#endif
