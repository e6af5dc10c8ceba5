# Build steps shared by the libFuzzer targets. Clang only.
set(TESSARY_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer -g)

# tessary_fuzz_target(<target> SOURCES <file>... [INCLUDES <dir>...] [LIBS <library>...])
function(tessary_fuzz_target target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${TESSARY_FUZZ_SANITIZERS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer ${TESSARY_FUZZ_SANITIZERS})
  tessary_warnings(${target})
endfunction()

# tessary_fuzz_seeds(<name> GENERATOR <target> DIRECTORY <dir> [ARGS <arg>...] [DEPENDS <file>...])
# Writes a seed corpus at build time: the generator program is run as `GENERATOR DIRECTORY ARGS`
# into a directory emptied first, whenever it or the DEPENDS change.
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

# tessary_fuzz_replay(<corpus> TARGET <target> DICTIONARY <file> SEEDS <dir>)
# A regression test: every seed runs once through its target.
function(tessary_fuzz_replay corpus)
  cmake_parse_arguments(ARG "" "TARGET;DICTIONARY;SEEDS" "" ${ARGN})
  add_test(NAME fuzz_replay_${corpus}
           COMMAND ${ARG_TARGET} -runs=0 "-dict=${ARG_DICTIONARY}" "${ARG_SEEDS}")
  set_tests_properties(fuzz_replay_${corpus} PROPERTIES TIMEOUT 300)
endfunction()
