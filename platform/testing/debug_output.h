// Test support: the failure trace lines the calling process writes to the debug output.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

// While it lives, keeps every line written with OutputDebugString. OutputDebugString raises
// DBG_PRINTEXCEPTION_C (length with terminator, text) and handles it itself when no debugger
// takes it; a vectored handler sees it first. One capture at a time.
class DebugOutputCapture {
  public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    bool ready() const { return handler_ != nullptr; }

    // The product's trace lines ("tessary: ..."), without those of the system or the test
    // framework, each with its line end.
    std::vector<std::string> trace() const;

  private:
    void* handler_ = nullptr;
};

}  // namespace platform::testing
