// Test support: where the test program lies. The build puts each test program beside the
// modules and helper programs it loads or starts, so they are found from its own path.
#pragma once

#include <string>

namespace platform::testing {

// The directory of the running program's file (no trailing separator); "" when the program's
// path does not fit MAX_PATH, which GetModuleFileName reports by filling the whole buffer.
std::wstring program_directory();

// The full path of the file `name` in the test program's own directory; "" when the program's
// path does not fit MAX_PATH.
std::wstring beside_program(const wchar_t* name);

}  // namespace platform::testing
