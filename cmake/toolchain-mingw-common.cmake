# The part of the mingw-w64 cross builds that both architectures share; the toolchain files set
# CMAKE_SYSTEM_PROCESSOR, TESSARY_MINGW_PREFIX (the compilers' target triple) and
# TESSARY_WINEARCH (the Wine architecture that runs the tree's programs), then include this.
# The posix thread-model compilers are used because GoogleTest needs std::mutex; everything is
# linked statically (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TESSARY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARY_MINGW_PREFIX}-windres)
set(TESSARY_WIDL ${TESSARY_MINGW_PREFIX}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine of the tree's architecture, in the build's own throwaway prefix
# of that architecture.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run"
    "--arch=${TESSARY_WINEARCH}")
