#include "platform/testing/debug_output.h"

#include <windows.h>

namespace platform::testing {
namespace {

std::vector<std::string>& captured_lines() {
    static std::vector<std::string> lines;
    return lines;
}

LONG CALLBACK record_debug_output(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* exception = pointers->ExceptionRecord;
    if (exception->ExceptionCode == DBG_PRINTEXCEPTION_C && exception->NumberParameters >= 2) {
        const auto* text = reinterpret_cast<const char*>(exception->ExceptionInformation[1]);
        const auto length = static_cast<size_t>(exception->ExceptionInformation[0]);
        if (text && length > 0) {
            captured_lines().emplace_back(text, length - 1);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
    captured_lines().clear();
    handler_ = AddVectoredExceptionHandler(1, &record_debug_output);
}

DebugOutputCapture::~DebugOutputCapture() {
    if (handler_) {
        RemoveVectoredExceptionHandler(handler_);
    }
}

std::vector<std::string> DebugOutputCapture::trace() const {
    std::vector<std::string> traced;
    for (const std::string& line : captured_lines()) {
        if (line.rfind("tessary: ", 0) == 0) {
            traced.push_back(line);
        }
    }
    return traced;
}

}  // namespace platform::testing
