// Starts drawing_peer, the second program of the reader's tests, from beside the running test
// program, and waits for it a bounded time: a peer that hangs is ended, never waited for.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace drawing::fixtures {

class PeerProcess {
  public:
    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();  // ends a peer that still runs
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return started_; }
    // True until the peer has exited.
    bool running();
    // The peer's exit code, or -1 when it was not started or did not end within `limit`
    // (it is ended then).
    int wait(std::chrono::seconds limit);

  private:
    void end();

#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
    bool started_ = false;
    int exit_code_ = -1;
};

}  // namespace drawing::fixtures
