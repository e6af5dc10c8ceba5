# Build steps shared by the component modules: identifier checks and type libraries.

# Identifiers are written once, in upper-case hex without braces; everything that names one is
# generated from that list.
function(tessary_check_guid name value)
  # CMake's regular expressions have no {n} counts.
  set(h "[0-9A-F]")
  set(h4 "${h}${h}${h}${h}")
  if(NOT value MATCHES "^${h4}${h4}-${h4}-${h4}-${h4}-${h4}${h4}${h4}$")
    message(FATAL_ERROR "${name} = '${value}' is not an upper-case GUID without braces")
  endif()
endfunction()

set(TESSARY_WIDL_INCLUDE_DIR "/usr/include/wine/wine/windows" CACHE PATH
    "Directory with oaidl.idl and the other IDL files widl imports")
set(TESSARY_STDOLE_DIR "/usr/lib/i386-linux-gnu/wine/i386-windows" CACHE PATH
    "Directory with stdole2.tlb")

# tessary_widl(IDL <file> NAME <stem>): <stem>.tlb, <stem>.h and <stem>_i.c in the current binary
# directory, built for 32-bit Windows (without --win32 the library is marked for win64 and a
# 32-bit LoadRegTypeLib refuses it).
function(tessary_widl)
  cmake_parse_arguments(ARG "" "IDL;NAME" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(flags -m32 --win32 -I${TESSARY_WIDL_INCLUDE_DIR} -L${TESSARY_STDOLE_DIR})
  add_custom_command(
    OUTPUT ${out}.tlb ${out}.h ${out}_i.c
    COMMAND ${TESSARY_WIDL} ${flags} -t -o ${out}.tlb ${ARG_IDL}
    COMMAND ${TESSARY_WIDL} ${flags} -h -H ${out}.h -u -U ${out}_i.c ${ARG_IDL}
    DEPENDS ${ARG_IDL}
    COMMENT "widl ${ARG_NAME}"
    VERBATIM)
endfunction()
