# Build steps shared by the fuzz targets. Natively (clang only) each target is a libFuzzer
# program. mingw-w64 has no libFuzzer: in the Windows trees the same target is linked with a
# replay main (fuzz_replay_main.cpp), and its seed corpus runs through it under Wine, so that the
# portable parts are checked as each Windows architecture compiles them, with the system's own
# code-page functions.
if(NOT WIN32 AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSARY_FUZZ needs clang++ (CXX=clang++)")
endif()

set(TESSARY_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer -g)
set(TESSARY_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)

# tessary_fuzz_target(<target> SOURCES <file>... [INCLUDES <dir>...] [LIBS <library>...])
function(tessary_fuzz_target target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(WIN32)
    add_executable(${target} ${ARG_SOURCES} ${TESSARY_FUZZ_REPLAY_MAIN})
  else()
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${TESSARY_FUZZ_SANITIZERS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer ${TESSARY_FUZZ_SANITIZERS})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  tessary_warnings(${target})
endfunction()

# tessary_fuzz_seeds(<name> GENERATOR <target> DIRECTORY <dir> [ARGS <arg>...] [DEPENDS <file>...])
# Writes a seed corpus at build time: the generator program is run as `GENERATOR DIRECTORY ARGS`
# into a directory emptied first, whenever it or the DEPENDS change. In a cross build the
# generator runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine), as the test discovery does.
function(tessary_fuzz_seeds name)
  cmake_parse_arguments(ARG "" "GENERATOR;DIRECTORY" "ARGS;DEPENDS" ${ARGN})
  add_custom_command(OUTPUT "${ARG_DIRECTORY}/.written"
                     COMMAND ${CMAKE_COMMAND} -E rm -rf "${ARG_DIRECTORY}"
                     COMMAND ${ARG_GENERATOR} "${ARG_DIRECTORY}" ${ARG_ARGS}
                     COMMAND ${CMAKE_COMMAND} -E touch "${ARG_DIRECTORY}/.written"
                     DEPENDS ${ARG_GENERATOR} ${ARG_DEPENDS}
                     COMMENT "Writing the ${name} seed corpus")
  add_custom_target(${name}_seeds ALL DEPENDS "${ARG_DIRECTORY}/.written")
endfunction()

# tessary_fuzz_replay(<corpus> TARGET <target> DICTIONARY <file> SEEDS <dir>
#                     [CODE_PAGES <code page>...])
# A regression test, fuzz_replay_<corpus>: every seed runs once through its target.
# In the Windows trees the test runs under Wine with the ANSI code page 1252, the native layer's
# default. A Windows process's code page is fixed when it starts, so a target that converts into
# several (natively, one after another in one process) lists the others as CODE_PAGES: each is a
# test of its own, fuzz_replay_<corpus>_cp<code page>, run under a locale that Wine maps to it.
function(tessary_fuzz_replay corpus)
  cmake_parse_arguments(ARG "" "TARGET;DICTIONARY;SEEDS" "CODE_PAGES" ${ARGN})
  if(NOT WIN32)
    add_test(NAME fuzz_replay_${corpus}
             COMMAND ${ARG_TARGET} -runs=0 "-dict=${ARG_DICTIONARY}" "${ARG_SEEDS}")
    set_tests_properties(fuzz_replay_${corpus} PROPERTIES TIMEOUT 300)
    return()
  endif()
  # Wine takes the code page from the Unix locale's name, whether or not that locale is installed.
  set(locale_1252 C.UTF-8)
  set(locale_936 zh_CN.UTF-8)
  foreach(code_page 1252 ${ARG_CODE_PAGES})
    if(NOT DEFINED locale_${code_page})
      message(FATAL_ERROR "tessary_fuzz_replay: no locale known for code page ${code_page}")
    endif()
    set(test fuzz_replay_${corpus}_cp${code_page})
    if(code_page EQUAL 1252)
      set(test fuzz_replay_${corpus})
    endif()
    add_test(NAME ${test} COMMAND ${ARG_TARGET} --code-page=${code_page} "${ARG_SEEDS}")
    set_tests_properties(${test} PROPERTIES TIMEOUT 300 ENVIRONMENT LC_ALL=${locale_${code_page}})
  endforeach()
endfunction()
