# Cross build for 32-bit Windows with mingw-w64; the test programs run under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TESSARY_MINGW_PREFIX i686-w64-mingw32)
set(TESSARY_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
