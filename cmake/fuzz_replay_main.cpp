// The main of the fuzz targets where there is no libFuzzer (the mingw-w64 builds): every input
// runs once through the target's LLVMFuzzerTestOneInput, as libFuzzer's -runs=0 replays a corpus.
//
//   TARGET [--code-page=N] FILE|DIR...
//
// A directory stands for every file under it. Each input is handed over in a heap block of exactly
// its size, so that a read past its end touches no other input. --code-page checks first that
// the process's ANSI code page is N: Windows fixes it when the process starts (Wine takes it from
// the locale), so a replay meant for a code page must not silently run under another.
//
// Exit status: 0 when every input ran; 1 when an input cannot be read, none was found or the code
// page differs; 2 for a usage error. A target reports a mismatch against its oracle by aborting
// (its checks and assert): the abort, and a crash, end the program with a non-zero status after a
// line that names the input.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// libFuzzer calls LLVMFuzzerInitialize once, before the first input, when the target defines it;
// this weak definition stands in for the targets that do not.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return 0;
}

namespace {

namespace fs = std::filesystem;

// The input being run, named by the failure reports.
std::string current_input = "(before the first input)";

[[noreturn]] void report_abort(int) {
    std::fprintf(stderr, "fuzz replay: %s: the target aborted\n", current_input.c_str());
    std::_Exit(3);
}

#ifdef _WIN32
LONG WINAPI report_crash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "fuzz replay: %s: exception 0x%08lx at %p\n", current_input.c_str(),
                 exception->ExceptionRecord->ExceptionCode,
                 exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    // The process ends with the exception code as its status, without a debugger or a dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// The files named, and the files under the directories named, each directory's in name order.
bool collect_inputs(const std::vector<fs::path>& arguments, std::vector<fs::path>& inputs) {
    for (const fs::path& argument : arguments) {
        std::error_code error;
        if (!fs::is_directory(argument, error)) {
            inputs.push_back(argument);
            continue;
        }
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error)) {
                found.push_back(it->path());
            }
        }
        if (error) {
            std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n",
                         argument.generic_string().c_str(), error.message().c_str());
            return false;
        }
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return true;
}

bool run(const fs::path& input) {
    current_input = input.generic_string();
    std::ifstream in(input, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", current_input.c_str());
        return false;
    }
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    if (!bytes.empty()) {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, report_abort);
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(report_crash);
#endif
    LLVMFuzzerInitialize(&argc, &argv);

    const char* const kCodePageOption = "--code-page=";
    std::vector<fs::path> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kCodePageOption, std::strlen(kCodePageOption)) != 0) {
            arguments.emplace_back(argv[i]);
            continue;
        }
#ifdef _WIN32
        const unsigned long wanted =
            std::strtoul(argv[i] + std::strlen(kCodePageOption), nullptr, 10);
        if (GetACP() != wanted) {
            std::fprintf(stderr, "fuzz replay: the ANSI code page is %u, not %lu\n", GetACP(),
                         wanted);
            return 1;
        }
#else
        std::fprintf(stderr, "fuzz replay: --code-page is for Windows builds\n");
        return 2;
#endif
    }
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: %s [--code-page=N] FILE|DIR...\n", argv[0]);
        return 2;
    }

    std::vector<fs::path> inputs;
    if (!collect_inputs(arguments, inputs)) {
        return 1;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 1;
    }
    for (const fs::path& input : inputs) {
        if (!run(input)) {
            return 1;
        }
    }
    std::printf("fuzz replay: %zu inputs ran\n", inputs.size());
    return 0;
}
