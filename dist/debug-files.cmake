# Splits each shipped binary's DWARF debug information into a file of its own, so that the
# distribution carries stripped binaries and a crash report can still be read:
#   cmake -DOBJCOPY=<objcopy> -DSTRIP=<strip> -DDEBUG_DIR=<folder> -P debug-files.cmake <binary>...
# DEBUG_DIR is made afresh and receives <name>.debug for every <name>. Each binary is then stripped
# of its debug sections and given a .gnu_debuglink section naming its debug file with that file's
# CRC-32, by which a debugger finds and checks it. The symbol table goes too: the debug file keeps
# it, and a linked image needs none. Stripping and the link change the binary, so this runs before
# it is signed.

include(${CMAKE_CURRENT_LIST_DIR}/script-arguments.cmake)
script_requires(OBJCOPY STRIP DEBUG_DIR)

file(REMOVE_RECURSE "${DEBUG_DIR}")
file(MAKE_DIRECTORY "${DEBUG_DIR}")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "debug-files.cmake: ${shown} failed (${status})")
  endif()
endfunction()
foreach(binary IN LISTS SCRIPT_ARGUMENTS)
  get_filename_component(name "${binary}" NAME)
  set(debug_file "${DEBUG_DIR}/${name}.debug")
  run("${OBJCOPY}" --only-keep-debug "${binary}" "${debug_file}")
  run("${STRIP}" --strip-unneeded "${binary}")
  # The link holds the debug file's name without its folder: a debugger looks for it beside the
  # binary and in its own debug folders.
  run("${OBJCOPY}" "--add-gnu-debuglink=${debug_file}" "${binary}")
endforeach()
