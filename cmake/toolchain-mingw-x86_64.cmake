# Cross build for 64-bit Windows (x64) with mingw-w64; the test programs run under 64-bit Wine
# in a 64-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TESSARY_MINGW_PREFIX x86_64-w64-mingw32)
set(TESSARY_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
