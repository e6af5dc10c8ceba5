#include "drawing/testing/peer_process.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace drawing::fixtures {
namespace {

// The peer lies in the test program's own directory.
std::string peer_path() {
#ifdef _WIN32
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + "drawing_peer.exe";
#else
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof self) {
        return {};
    }
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/') + 1) + "drawing_peer";
#endif
}

}  // namespace

#ifdef _WIN32

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    const std::string program = peer_path();
    // The test's arguments hold no double quotes; each is quoted for the blanks in paths.
    std::string command_line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        command_line += " \"" + argument + "\"";
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!program.empty() && CreateProcessA(program.c_str(), &command_line[0], nullptr, nullptr,
                                           FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        started_ = true;
    }
}

PeerProcess::~PeerProcess() {
    end();
}

bool PeerProcess::running() {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

int PeerProcess::wait(std::chrono::seconds limit) {
    if (process_ == nullptr) {
        return exit_code_;
    }
    const DWORD milliseconds = static_cast<DWORD>(limit.count() * 1000);
    DWORD code = 0;
    if (WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process_, &code)) {
        exit_code_ = static_cast<int>(code);
    }
    end();
    return exit_code_;
}

void PeerProcess::end() {
    if (process_ != nullptr) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
}

#else

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    std::string program = peer_path();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (!program.empty() &&
        posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
        started_ = true;
    }
}

PeerProcess::~PeerProcess() {
    end();
}

bool PeerProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) {
        return true;
    }
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

int PeerProcess::wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end();
    return exit_code_;
}

void PeerProcess::end() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

#endif

}  // namespace drawing::fixtures
