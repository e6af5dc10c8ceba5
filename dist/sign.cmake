# Authenticode-signs Windows binaries in place with osslsigncode, SHA-256, with the code-signing
# certificate and private key of a PKCS#12 file:
#   cmake -DOSSLSIGNCODE=<osslsigncode> -DPKCS12=<file.p12> -DPASSWORD_FILE=<file>
#         [-DTIMESTAMP_URL=<url>] -P sign.cmake <file>...
# The password is read by osslsigncode from PASSWORD_FILE (-readpass), never passed on a command
# line, where every user of the machine could read it in the process list. With TIMESTAMP_URL the
# signature is countersigned by that RFC 3161 time-stamp server, so that it stays valid after the
# certificate expires. Each file is signed into a copy that then replaces it, so an interrupted
# signing leaves no half-written binary. The build runs this on the distribution folders, on the
# Windows Installer packages, and (through installer.cmake) on the uninstaller and the installer.

include(${CMAKE_CURRENT_LIST_DIR}/script-arguments.cmake)
script_requires(OSSLSIGNCODE PKCS12 PASSWORD_FILE)
set(timestamp)
if(TIMESTAMP_URL)
  set(timestamp -ts "${TIMESTAMP_URL}")
endif()
foreach(file IN LISTS SCRIPT_ARGUMENTS)
  set(signed "${file}.signing")
  file(REMOVE "${signed}")
  execute_process(
    COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" -readpass "${PASSWORD_FILE}" -h sha256
            ${timestamp} -in "${file}" -out "${signed}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "sign.cmake: signing ${file} failed (${status}):\n${output}")
  endif()
  file(RENAME "${signed}" "${file}")
endforeach()
