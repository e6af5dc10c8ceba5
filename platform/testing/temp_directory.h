// Test support: a directory of this test program's own under the temporary directory, for the
// scratch folders its tests make.
//
// Tests that copy a module into a folder with a long name ask for its 8.3 short path. The
// system's short names of long names are not unique: Wine, for one, derives them from a hash,
// and two long names in one folder that hash alike both answer to the same short name. With
// every test program's folders side by side in the temporary directory, a short path could
// then lead into another program's folder. Under this program's own directory, whose name is
// its own short name, only this program's folders are side by side.
#pragma once

#include <string>

namespace platform::testing {

// "<temporary directory>tt<process id in hex>", created on first use (no trailing separator);
// empty when it cannot be made. Left in place at exit: the test prefix is thrown away.
const std::wstring& process_temp_directory();

}  // namespace platform::testing
