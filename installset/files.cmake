# The web-view install set, each name written here once: the support files, in the order the
# folder installer copies them into a folder's hidden support folder, and the folder settings
# file, which it copies into the folder itself as desktop.ini. The staging, the menu module's
# file tables (install_set.h), the distribution and the tests are generated from these lists.
set(TESSARY_SUPPORT_FILES
    tessary1.cab chk-on.gif chk-off.gif wvline.gif Tessary.htt Tessary_Help.htt vorn.js
    vorn_hh.css down.gif mainback.gif right.gif)
set(TESSARY_FOLDER_SETTINGS_FILE Tessaryxx.ini)
# Everything the install directory holds beside TessaryMenu.dll.
set(TESSARY_INSTALLSET_FILES ${TESSARY_SUPPORT_FILES} ${TESSARY_FOLDER_SETTINGS_FILE})

# The lists for a test script, in its environment: TESSARY_SUPPORT_FILES (names separated by
# spaces) and TESSARY_FOLDER_SETTINGS_FILE.
list(JOIN TESSARY_SUPPORT_FILES " " support_files_text)
set(TESSARY_INSTALLSET_TEST_ENVIRONMENT "TESSARY_SUPPORT_FILES=${support_files_text}"
    "TESSARY_FOLDER_SETTINGS_FILE=${TESSARY_FOLDER_SETTINGS_FILE}")
unset(support_files_text)

# tessary_installset_header(<file>): the lists as C preprocessor text, for the folder installer's
# tables and the tests. TESSARY_FOR_EACH_SUPPORT_FILE(ENTRY) expands to ENTRY("name") for each
# support file in order.
function(tessary_installset_header file)
  set(entries "")
  foreach(name ${TESSARY_SUPPORT_FILES})
    string(APPEND entries " \\\n    ENTRY(\"${name}\")")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT
"// The web-view install set, generated from installset/files.cmake.
#ifndef TESSARY_INSTALL_SET_H
#define TESSARY_INSTALL_SET_H

// The support files, in the order the folder installer copies them.
#define TESSARY_FOR_EACH_SUPPORT_FILE(ENTRY)${entries}

// The folder settings file, copied into the folder as desktop.ini.
#define TESSARY_FOLDER_SETTINGS_FILE \"${TESSARY_FOLDER_SETTINGS_FILE}\"

#endif
" @ONLY)
endfunction()
