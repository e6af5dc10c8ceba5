# The product's version is written once, in project(VERSION) of the top CMakeLists.txt; everything
# that states it is generated from there.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION) '${PROJECT_VERSION}' is not of the form a.b.c.d")
endif()

# "a, b, c, d": a version block's FILEVERSION and PRODUCTVERSION numbers. Its strings say "a.b.c.d",
# the form Explorer's Details tab and the version functions' readers show.
set(TESSARY_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
# "a,b,c,d": the form of a code-download version (an OBJECT tag's codebase, a cabinet's .inf).
string(REPLACE "." "," TESSARY_VERSION_COMMAS "${PROJECT_VERSION}")

# Who publishes the build: every version block's CompanyName, the installer's and Add or Remove
# Programs' Publisher. The copyright year is the configure year unless set.
set(TESSARY_PUBLISHER "Tessary" CACHE STRING "The publisher: CompanyName and Add/Remove Programs' Publisher")
string(TIMESTAMP tessary_configure_year "%Y" UTC)
set(TESSARY_COPYRIGHT_YEAR "${tessary_configure_year}" CACHE STRING "The year of every version block's LegalCopyright")
if(TESSARY_PUBLISHER MATCHES "[\\\\\"$]" OR TESSARY_PUBLISHER STREQUAL "")
  message(FATAL_ERROR "TESSARY_PUBLISHER '${TESSARY_PUBLISHER}' must be non-empty, without quotes or backslashes")
endif()
if(NOT TESSARY_COPYRIGHT_YEAR MATCHES "^[0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "TESSARY_COPYRIGHT_YEAR '${TESSARY_COPYRIGHT_YEAR}' is not a year")
endif()
set(TESSARY_COPYRIGHT "Copyright (C) ${TESSARY_COPYRIGHT_YEAR} ${TESSARY_PUBLISHER}")

# tessary_version.h for the resource scripts and the tests, through the INTERFACE target
# tessary_version.
set(TESSARY_VERSION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessary_version.h.in
               ${TESSARY_VERSION_INCLUDE_DIR}/tessary_version.h @ONLY)
add_library(tessary_version INTERFACE)
target_include_directories(tessary_version INTERFACE ${TESSARY_VERSION_INCLUDE_DIR})
