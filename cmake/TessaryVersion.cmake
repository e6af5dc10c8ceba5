# The product's version is written once, in project(VERSION) of the top CMakeLists.txt; everything
# that states it is generated from there.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION) '${PROJECT_VERSION}' is not of the form a.b.c.d")
endif()

# "a, b, c, d": a version block's numbers, and the text its strings repeat.
set(TESSARY_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
# "a,b,c,d": the form of a code-download version (an OBJECT tag's codebase, a cabinet's .inf).
string(REPLACE "." "," TESSARY_VERSION_COMMAS "${PROJECT_VERSION}")

# tessary_version.h for the resource scripts and the tests, through the INTERFACE target
# tessary_version.
set(TESSARY_VERSION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessary_version.h.in
               ${TESSARY_VERSION_INCLUDE_DIR}/tessary_version.h @ONLY)
add_library(tessary_version INTERFACE)
target_include_directories(tessary_version INTERFACE ${TESSARY_VERSION_INCLUDE_DIR})
