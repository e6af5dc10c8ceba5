// What a type library registration looks like on the architecture the tests were built for.
#pragma once

#include <windows.h>

namespace platform::testing {

// The system kind widl writes into the module's type library, and the key below
// TypeLib\{library}\<version>\<locale> that RegisterTypeLib files it under: 32-bit and x64
// libraries of the same version sit side by side under their own keys.
#if defined(_WIN64)
inline constexpr SYSKIND kTypeLibrarySysKind = SYS_WIN64;
inline constexpr char kTypeLibraryPlatformKey[] = "win64";
inline constexpr char kOtherTypeLibraryPlatformKey[] = "win32";
#else
inline constexpr SYSKIND kTypeLibrarySysKind = SYS_WIN32;
inline constexpr char kTypeLibraryPlatformKey[] = "win32";
inline constexpr char kOtherTypeLibraryPlatformKey[] = "win64";
#endif

}  // namespace platform::testing
