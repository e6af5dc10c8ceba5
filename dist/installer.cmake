# Builds the Windows installer of dist/tessary.nsi in its two passes:
#   cmake -DMAKENSIS=<makensis> -DSCRIPT=<tessary.nsi> -DSETUP=<setup.exe> -DWORK=<folder>
#         -DWINE_RUN=<scripts/wine-run> -DWINE_ARCH=win32 [-DOSSLSIGNCODE=<osslsigncode>
#         -DPKCS12=<file.p12> -DPASSWORD_FILE=<file> [-DTIMESTAMP_URL=<url>]]
#         -P installer.cmake -- <makensis option>...
# 1. makensis with -DUNINSTALLER_GENERATOR gives WORK/make-uninstaller.exe, a program with the
#    uninstaller's version block;
# 2. that program, run under Wine in the build's own prefix (never a user's), writes
#    WORK/uninstall.exe from its image, so the uninstaller carries that block and a CRC of its own;
# 3. with PKCS12, sign.cmake signs the uninstaller;
# 4. makensis with -DUNINSTALLER=WORK/uninstall.exe gives the installer, which holds it as a file,
#    and with PKCS12 the installer is signed too before it takes SETUP's name, so that an
#    interrupted build leaves no unsigned or half-written installer there.
# cmake reads the -D options after the script as its own unless they follow "--". The makensis
# options are the same in both passes, so the uninstaller is built for the same
# test hooks and settings as the installer that carries it.

include(${CMAKE_CURRENT_LIST_DIR}/script-arguments.cmake)
script_requires(MAKENSIS SCRIPT SETUP WORK WINE_RUN WINE_ARCH)
list(POP_FRONT SCRIPT_ARGUMENTS separator)
if(NOT separator STREQUAL "--")
  message(FATAL_ERROR "installer.cmake: the makensis options follow --")
endif()

# run(<what> <command>...): makensis's warnings pass through; Wine's own notes on a new prefix are
# shown only when the command fails.
function(run what)
  if(what MATCHES "^makensis")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  else()
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installer.cmake: ${what} failed (${status}):\n${output}")
  endif()
endfunction()

function(sign file)
  if(PKCS12)
    run("signing ${file}" ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DPKCS12=${PKCS12}
        -DPASSWORD_FILE=${PASSWORD_FILE} -DTIMESTAMP_URL=${TIMESTAMP_URL}
        -P ${CMAKE_CURRENT_LIST_DIR}/sign.cmake ${file})
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(generator "${WORK}/make-uninstaller.exe")
set(uninstaller "${WORK}/uninstall.exe")
run("makensis (the uninstaller generator)" ${MAKENSIS} ${SCRIPT_ARGUMENTS} -DUNINSTALLER_GENERATOR
    -DOUTFILE=${generator} ${SCRIPT})
run("the uninstaller generator" ${WINE_RUN} --arch=${WINE_ARCH} ${generator})
if(NOT EXISTS "${uninstaller}")
  message(FATAL_ERROR "installer.cmake: the uninstaller generator wrote no ${uninstaller}")
endif()
sign(${uninstaller})

set(written "${SETUP}.writing")
file(REMOVE "${written}")
run("makensis (the installer)" ${MAKENSIS} ${SCRIPT_ARGUMENTS} -DUNINSTALLER=${uninstaller}
    -DOUTFILE=${written} ${SCRIPT})
sign(${written})
file(RENAME "${written}" "${SETUP}")
