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
# A type library imports the stdole2.tlb of its own architecture.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(tessary_stdole_default "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
else()
  set(tessary_stdole_default "/usr/lib/i386-linux-gnu/wine/i386-windows")
endif()
set(TESSARY_STDOLE_DIR "${tessary_stdole_default}" CACHE PATH "Directory with stdole2.tlb")

# tessary_widl(IDL <file> NAME <stem>): <stem>.tlb, <stem>.h and <stem>_i.c in the current binary
# directory, built for the tree's architecture. A type library carries its system kind: a 32-bit
# build needs --win32 (without it the library is marked for win64 and a 32-bit LoadRegTypeLib
# refuses it), and RegisterTypeLib files a library under the key of that kind (win32 or win64).
function(tessary_widl)
  cmake_parse_arguments(ARG "" "IDL;NAME" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(target_flags -m64)
  else()
    set(target_flags -m32 --win32)
  endif()
  set(flags ${target_flags} -I${TESSARY_WIDL_INCLUDE_DIR} -L${TESSARY_STDOLE_DIR})
  add_custom_command(
    OUTPUT ${out}.tlb ${out}.h ${out}_i.c
    COMMAND ${TESSARY_WIDL} ${flags} -t -o ${out}.tlb ${ARG_IDL}
    COMMAND ${TESSARY_WIDL} ${flags} -h -H ${out}.h -u -U ${out}_i.c ${ARG_IDL}
    DEPENDS ${ARG_IDL}
    COMMENT "widl ${ARG_NAME}"
    VERBATIM)
endfunction()

# tessary_module_def(<def> <out-var>): the module-definition file the link takes. The .def files
# are written for 32-bit Windows, where the exports are stdcall functions whose symbols carry
# their argument bytes ("DllCanUnloadNow = DllCanUnloadNow@0"); x64 has one calling convention
# and no such decoration, so the 64-bit build links a copy with the aliases taken out.
function(tessary_module_def def out_var)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(${out_var} ${def} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(source ${def} ABSOLUTE)
  get_filename_component(name ${def} NAME)
  file(READ ${source} text)
  string(REGEX REPLACE " = [A-Za-z_][A-Za-z0-9_]*@[0-9]+" "" text "${text}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/x64/${name})
  file(WRITE ${generated}.in "${text}")
  configure_file(${generated}.in ${generated} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${out_var} ${generated} PARENT_SCOPE)
endfunction()

# tessary_vista_directory(): the current directory's code is compiled for Windows Vista rather
# than the tree's Windows XP, for modules and tools whose floor is Vista.
function(tessary_vista_directory)
  get_directory_property(definitions COMPILE_DEFINITIONS)
  list(TRANSFORM definitions REPLACE "^(_WIN32_WINNT|WINVER)=0x0501$" "\\1=0x0600")
  set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${definitions}")
endfunction()

# tessary_guid_initializer(<out-var> <GUID>): the C++ initializer of a GUID written as the
# identifier lists write it, "{0x12345678, 0x1234, 0x1234, {0x12, ...}}", for modules whose
# identifiers do not come from widl.
function(tessary_guid_initializer out_var value)
  tessary_check_guid(guid "${value}")
  string(SUBSTRING "${value}" 0 8 data1)
  string(SUBSTRING "${value}" 9 4 data2)
  string(SUBSTRING "${value}" 14 4 data3)
  string(REPLACE "-" "" tail "${value}")
  set(bytes)
  foreach(at RANGE 16 30 2)
    string(SUBSTRING "${tail}" ${at} 2 byte)
    list(APPEND bytes "0x${byte}")
  endforeach()
  list(JOIN bytes ", " bytes)
  set(${out_var} "{0x${data1}, 0x${data2}, 0x${data3}, {${bytes}}}" PARENT_SCOPE)
endfunction()

# tessary_com_module(<target> [IDL <x.idl.in>] SCRIPTS <y.rgs.in>... SOURCES <file>...
#                    [LIBS <library>...] [RESOURCES <file>...])
# One in-process server: the IDL and registration scripts configured with the identifiers the
# caller has set, the type library, header and identifiers from widl (for a module with an IDL),
# and the DLL itself (named after the target, statically linked runtime, the platform with its
# entry points and its XP shim, the module flags). The module's sources define its
# platform::module_descriptor; the .rc script takes its version block from
# platform/version_info.rc; RESOURCES are further generated files that it includes.
function(tessary_com_module target)
  cmake_parse_arguments(ARG "" "IDL" "SCRIPTS;SOURCES;LIBS;RESOURCES" ${ARGN})
  set(generated ${CMAKE_CURRENT_BINARY_DIR})
  set(included ${CMAKE_CURRENT_SOURCE_DIR}/resource.h
      ${PROJECT_SOURCE_DIR}/platform/version_info.rc ${TESSARY_VERSION_INCLUDE_DIR}/tessary_version.h
      ${ARG_RESOURCES})
  set(identifiers)
  if(ARG_IDL)
    get_filename_component(idl ${ARG_IDL} NAME_WLE)
    get_filename_component(stem ${idl} NAME_WLE)
    configure_file(${ARG_IDL} ${generated}/${idl} @ONLY)
    tessary_widl(IDL ${generated}/${idl} NAME ${stem})
    list(APPEND included ${generated}/${stem}.tlb)
    set(identifiers ${generated}/${stem}_i.c)
  endif()
  foreach(script ${ARG_SCRIPTS})
    get_filename_component(name ${script} NAME_WLE)
    configure_file(${script} ${generated}/${name} @ONLY)
    list(APPEND included ${generated}/${name})
  endforeach()

  set(sources)
  foreach(source ${ARG_SOURCES})
    if(source MATCHES "\\.def$")
      tessary_module_def(${source} source)
    endif()
    list(APPEND sources ${source})
  endforeach()

  add_library(${target} SHARED ${sources} ${identifiers})
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${generated})
  target_link_libraries(${target} PRIVATE platform platform_entry_points platform_xp_compat
                        tessary_module_flags tessary_version ${ARG_LIBS})
  tessary_warnings(${target})
  # windres does not track what the script includes.
  set(rc ${ARG_SOURCES})
  list(FILTER rc INCLUDE REGEX "\\.rc$")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${included}")
endfunction()
