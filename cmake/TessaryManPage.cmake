# Manual pages are installed compressed, as Debian's policy asks of every package (and man reads
# them so from any prefix): gzip -9n, which leaves the name and time out, so that the same page
# gives the same bytes in every build.
include(GNUInstallDirs)
find_program(TESSARY_GZIP gzip REQUIRED)

# tessary_install_man_page(PAGE): PAGE (a file beside the calling CMakeLists.txt, named
# NAME.SECTION) compressed at build time and installed as man/manSECTION/NAME.SECTION.gz.
function(tessary_install_man_page page)
  if(NOT page MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "man page ${page} has no section suffix")
  endif()
  set(section ${CMAKE_MATCH_1})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${TESSARY_GZIP} -9nc ${source} > ${compressed}
                     DEPENDS ${source}
                     COMMENT "Compressing the manual page ${page}"
                     VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${page}" target)
  add_custom_target(${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
