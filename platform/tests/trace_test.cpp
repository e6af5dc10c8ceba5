// Refusals leave one trace line in the debug output, where they are decided; success leaves none.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/registrar.h"
#include "platform/result.h"
#include "platform/testing/debug_output.h"
#include "platform/text.h"

namespace {

struct Case {
    const char* name;
    bool (*call)();    // true when the call gave the result expected of it
    const char* file;  // where the one trace line must point; null when there must be none
    const char* code;
};

HRESULT run(const wchar_t* script) {
    return platform::run_script(script, wcslen(script), nullptr, 0,
                                platform::ScriptMode::kRegister);
}

// Refusals written as the modules write them.
HRESULT refuse_if(bool refused) {
    RETURN_HR_IF(E_INVALIDARG, refused);
    return S_OK;
}

HRESULT keep(const void* allocation) {
    RETURN_IF_NULL_ALLOC(allocation);
    return S_OK;
}

// A system call that failed with `error` (none when ERROR_SUCCESS).
HRESULT after_failed_call(DWORD error) {
    SetLastError(error);
    RETURN_LAST_ERROR_IF(true);
    return S_OK;
}

TEST(TraceTest, RefusalsLeaveOneLineWhereTheyAreDecidedAndSuccessLeavesNone) {
    const Case cases[] = {
        {"script with an unknown replacement",
         [] { return run(L"HKCR { %NAME% }") == platform::kMalformedScript; },
         "platform/registry_script.cpp", "0x8007000D"},
        {"script without its closing brace",
         [] { return run(L"HKCR { Key") == platform::kMalformedScript; },
         "platform/registry_script.cpp", "0x8007000D"},
        {"empty script", [] { return run(L"") == S_OK; }, nullptr, nullptr},
        {"path outside the code page",
         [] { return platform::to_ansi_exact(L"\u0141od\u017a.kel") == nullptr; },
         "platform/text.cpp", "0x80070459"},
        {"text inside the code page",
         [] {
             return platform::to_ansi_exact(L"Caf\u00e9") != nullptr &&
                    platform::to_ansi(L"plan.kel") != nullptr &&
                    platform::to_wide("plan.kel") != nullptr &&
                    platform::to_wide(nullptr) == nullptr;
         },
         nullptr, nullptr},
        {"module path longer than its buffer",
         [] {
             wchar_t path[4];
             return platform::module_path(nullptr, path, 4) ==
                    static_cast<HRESULT>(0x8007007Au);  // ERROR_INSUFFICIENT_BUFFER
         },
         "platform/module_path.cpp", "0x8007007A"},
        {"module path that fits",
         [] {
             wchar_t path[MAX_PATH];
             return platform::module_path(nullptr, path, MAX_PATH) == S_OK;
         },
         nullptr, nullptr},
        {"condition that refuses", [] { return refuse_if(true) == E_INVALIDARG; },
         "platform/tests/trace_test.cpp", "0x80070057"},
        {"condition that does not", [] { return refuse_if(false) == S_OK; }, nullptr, nullptr},
        {"allocation that failed", [] { return keep(nullptr) == E_OUTOFMEMORY; },
         "platform/tests/trace_test.cpp", "0x8007000E"},
        {"allocation that succeeded", [] { return keep("") == S_OK; }, nullptr, nullptr},
        {"failed call, its last error kept past the trace",
         [] {
             return after_failed_call(ERROR_ACCESS_DENIED) == E_ACCESSDENIED &&
                    GetLastError() == ERROR_ACCESS_DENIED;
         },
         "platform/tests/trace_test.cpp", "0x80070005"},
        {"failed call that set no error", [] { return after_failed_call(ERROR_SUCCESS) == E_FAIL; },
         "platform/tests/trace_test.cpp", "0x80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::DebugOutputCapture capture;
        ASSERT_TRUE(capture.ready());
        EXPECT_TRUE(c.call());
        const std::vector<std::string> trace = capture.trace();
        if (!c.file) {
            EXPECT_TRUE(trace.empty()) << trace.front();
            continue;
        }
        ASSERT_EQ(trace.size(), 1u);
        const std::string& line = trace.front();
        EXPECT_EQ(line.rfind(std::string("tessary: ") + c.file + "(", 0), 0u) << line;
        EXPECT_NE(line.find(std::string("): ") + c.code + "\n"), std::string::npos) << line;
    }
}

}  // namespace
