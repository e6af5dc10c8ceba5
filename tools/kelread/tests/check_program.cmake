# Runs kelread as a user would: on the sample drawings, on a missing file and with bad options.
# -DKELREAD, -DMAKE_SAMPLES: the programs; -DEMULATOR: how to run them (empty natively);
# -DWORK_DIR: scratch space, emptied first.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/previews")

# A Windows program sees the build tree through Wine's drive Z:.
set(prefix "")
if(EMULATOR)
  set(prefix "Z:")
endif()

function(run_program result_var)
  execute_process(COMMAND ${EMULATOR} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var}_status "${status}" PARENT_SCOPE)
  set(${result_var}_out "${out}" PARENT_SCOPE)
  set(${result_var}_err "${err}" PARENT_SCOPE)
endfunction()

run_program(samples "${MAKE_SAMPLES}" "${prefix}${WORK_DIR}/samples")
if(NOT samples_status EQUAL 0)
  message(FATAL_ERROR "make-samples failed: ${samples_err}")
endif()
file(GLOB drawings "${WORK_DIR}/samples/*.kel")
list(LENGTH drawings drawing_count)
if(drawing_count LESS 4)
  message(FATAL_ERROR "make-samples wrote ${drawing_count} drawings")
endif()

set(arguments "")
foreach(drawing IN LISTS drawings)
  list(APPEND arguments "${prefix}${drawing}")
endforeach()
run_program(read "${KELREAD}" --preview-format bmp --preview-dir "${prefix}${WORK_DIR}/previews" ${arguments})
if(NOT read_status EQUAL 0)
  message(FATAL_ERROR "kelread on the samples exited ${read_status}: ${read_err}")
endif()
# Texts may hold semicolons, so count the pieces rather than splitting the output into a list.
string(REGEX MATCHALL "\n" line_ends "${read_out}")
string(REGEX MATCHALL "(^|\n){\"path\":" line_starts "${read_out}")
list(LENGTH line_ends line_count)
list(LENGTH line_starts object_count)
if(NOT line_count EQUAL drawing_count OR NOT object_count EQUAL drawing_count)
  message(FATAL_ERROR "${line_count} lines for ${drawing_count} drawings:\n${read_out}")
endif()
file(GLOB previews "${WORK_DIR}/previews/*.bmp")
list(LENGTH previews preview_count)
if(preview_count EQUAL 0)
  message(FATAL_ERROR "no preview written")
endif()
foreach(preview IN LISTS previews)
  file(READ "${preview}" magic LIMIT 2)
  if(NOT magic STREQUAL "BM")
    message(FATAL_ERROR "${preview} does not start with BM")
  endif()
endforeach()

run_program(missing "${KELREAD}" "${prefix}${WORK_DIR}/no such drawing.kel")
if(NOT missing_status EQUAL 1 OR NOT missing_out MATCHES "^{\"path\":.*\"error\":\"not found\"}\n$"
   OR NOT missing_err MATCHES "not found")
  message(FATAL_ERROR "kelread on a missing file exited ${missing_status}: ${missing_out}")
endif()

# PNG previews by default, and the help wherever --help stands.
run_program(png "${KELREAD}" --preview-dir "${prefix}${WORK_DIR}/png" ${arguments})
file(GLOB pngs "${WORK_DIR}/png/*.png")
if(NOT png_status EQUAL 0 OR NOT pngs)
  message(FATAL_ERROR "kelread wrote no PNG preview (${png_status}): ${png_err}")
endif()
run_program(help "${KELREAD}" "${prefix}${WORK_DIR}/x.kel" --help)
if(NOT help_status EQUAL 0 OR NOT help_out MATCHES "EditingTimeMinutes")
  message(FATAL_ERROR "kelread FILE --help exited ${help_status}: ${help_err}")
endif()

foreach(bad_option IN ITEMS --bogus --codepage)
  run_program(bad "${KELREAD}" ${bad_option})
  if(NOT bad_status EQUAL 2 OR NOT bad_err MATCHES "usage: kelread")
    message(FATAL_ERROR "kelread ${bad_option} exited ${bad_status}: ${bad_err}")
  endif()
endforeach()

# Command lines as users of other tools write them, each with its exit status, its standard
# error and its lines. The samples folder named as a folder reads its drawings; "| head -c 1"
# closes the pipe early and must end the run quietly; --ext twice; a system error gives its
# reason (natively, where the reason's words are the C library's).
set(samples "${prefix}${WORK_DIR}/samples")
file(WRITE "${WORK_DIR}/samples/sub/deeper.kel" "not a drawing, and below the folder")
file(WRITE "${WORK_DIR}/samples/plan.dat" "not a drawing either")
set(long_list "")
foreach(i RANGE 300)
  foreach(drawing IN LISTS drawings)
    string(APPEND long_list "${prefix}${drawing}\n")
  endforeach()
endforeach()
file(WRITE "${WORK_DIR}/long-list.txt" "${long_list}")

# run_case(NAME STATUS ERR_REGEX LINE_COUNT ARGS...): kelread ARGS, its lines counted.
function(run_case name status err_regex line_count)
  run_program(case "${KELREAD}" ${ARGN})
  string(REGEX MATCHALL "(^|\n){\"path\":" starts "${case_out}")
  list(LENGTH starts count)
  if(NOT case_status EQUAL status OR NOT case_err MATCHES "${err_regex}"
     OR NOT count EQUAL line_count)
    message(FATAL_ERROR "${name}: exited ${case_status} (not ${status}) with ${count} lines "
                        "(not ${line_count}); standard error:\n${case_err}\n${case_out}")
  endif()
  set(case_out "${case_out}" PARENT_SCOPE)
endfunction()

run_case("a folder operand" 0 "^$" ${drawing_count} "${samples}")
math(EXPR with_deeper "${drawing_count} + 1")
run_case("a folder operand, -r" 1 "deeper.kel: not a drawing\n$" ${with_deeper} -r "${samples}")
math(EXPR with_dat "${drawing_count} + 1")
run_case("--ext twice" 1 "plan.dat: not a drawing\n$" ${with_dat} --ext kel --ext .DAT "${samples}")
if(NOT case_out MATCHES "plan.dat\",\"error\":\"not a drawing\"}\n")
  message(FATAL_ERROR "--ext twice: no line for plan.dat:\n${case_out}")
endif()
if(NOT EMULATOR)
  run_case("an error with its reason" 2
           "^kelread: cannot create the folder /proc/nope: No such file or directory\n$" 0
           --preview-dir /proc/nope "${samples}")
endif()

# A reader that goes away early: the pipe's other end closes after one byte, and the run must
# end with status 0 and nothing on standard error, natively and under Wine.
execute_process(COMMAND ${EMULATOR} "${KELREAD}" --files-from "${prefix}${WORK_DIR}/long-list.txt"
                COMMAND head -c 1
                RESULTS_VARIABLE statuses OUTPUT_VARIABLE head_out ERROR_VARIABLE head_err)
list(GET statuses 0 head_status)
if(NOT head_status EQUAL 0 OR NOT head_err STREQUAL "" OR NOT head_out STREQUAL "{")
  message(FATAL_ERROR "kelread | head -c 1 exited ${head_status}: [${head_err}] [${head_out}]")
endif()

# The README's kelread examples, run as written by bash with pipefail in a folder that holds
# the samples as drawings/ and archive/ (natively: they are shell command lines).
if(NOT EMULATOR)
  file(READ "${README}" readme)
  string(FIND "${readme}" "\n## kelread\n" section_start)
  string(SUBSTRING "${readme}" ${section_start} -1 section)
  string(FIND "${section}" "\n```sh\n" block_start)
  math(EXPR block_start "${block_start} + 7")
  string(SUBSTRING "${section}" ${block_start} -1 block)
  string(FIND "${block}" "\n```" block_end)
  string(SUBSTRING "${block}" 0 ${block_end} examples)
  if(NOT examples MATCHES "kelread -r drawings/")
    message(FATAL_ERROR "no kelread examples found in ${README}")
  endif()
  set(readme_dir "${WORK_DIR}/readme")
  file(MAKE_DIRECTORY "${readme_dir}/drawings" "${readme_dir}/archive/deeper")
  file(COPY ${drawings} DESTINATION "${readme_dir}/drawings")
  file(COPY ${drawings} DESTINATION "${readme_dir}/archive/deeper")
  file(WRITE "${readme_dir}/examples.sh" "${examples}\n")
  get_filename_component(kelread_dir "${KELREAD}" DIRECTORY)
  execute_process(COMMAND env "PATH=${kelread_dir}:$ENV{PATH}" bash -euo pipefail examples.sh
                  WORKING_DIRECTORY "${readme_dir}"
                  RESULT_VARIABLE examples_status OUTPUT_VARIABLE examples_out
                  ERROR_VARIABLE examples_err)
  file(READ "${readme_dir}/archive.jsonl" archive)
  string(REGEX MATCHALL "(^|\n){\"path\":\"archive/deeper/" archive_lines "${archive}")
  list(LENGTH archive_lines archive_count)
  file(GLOB archive_previews "${readme_dir}/previews/*.png")
  if(NOT examples_status EQUAL 0 OR NOT examples_err STREQUAL ""
     OR NOT EXISTS "${readme_dir}/drawings.csv" OR NOT archive_count EQUAL drawing_count
     OR NOT archive_previews)
    message(FATAL_ERROR "the README's examples exited ${examples_status}:\n${examples_err}\n"
                        "${examples_out}")
  endif()
endif()

# The help and the man page name the same options, and the help the same output members.
run_program(help "${KELREAD}" --help)
file(READ "${MAN_PAGE}" man_page)
string(REPLACE "\\-" "-" man_page "${man_page}")
string(REGEX MATCHALL "\n\\.B[IR]? [^\n]*" option_lines "${man_page}")
set(man_options "")
foreach(line IN LISTS option_lines)
  string(REGEX MATCHALL "--[a-z-]+|(^| |\")-[a-z]([ \",]|$)" found "${line}")
  foreach(option IN LISTS found)
    string(REGEX REPLACE "[ \",]" "" option "${option}")
    list(APPEND man_options "${option}")
  endforeach()
endforeach()
string(REGEX MATCHALL "(^|\n)  (-[a-z], )?--[a-z-]+" help_lines "${help_out}")
set(help_options "")
foreach(line IN LISTS help_lines)
  string(REGEX MATCHALL "--?[a-z-]+" found "${line}")
  list(APPEND help_options ${found})
endforeach()
list(REMOVE_DUPLICATES man_options)
list(SORT man_options)
list(SORT help_options)
if(NOT man_options STREQUAL help_options)
  message(FATAL_ERROR "the man page names the options ${man_options}, the help ${help_options}")
endif()
foreach(member IN ITEMS pathBytes PreviewFile EditingTimeMinutes "cannot be opened")
  if(NOT help_out MATCHES "${member}" OR NOT man_page MATCHES "${member}")
    message(FATAL_ERROR "the help or the man page leaves out ${member}")
  endif()
endforeach()

# The man page's members are the field catalogue's, besides those of every line (the path, the
# error, the preview); the help names each field too.
include("${FIELDS}")
string(REGEX MATCH "\n\\.SH OUTPUT\n.*" output_section "${man_page}")
string(REGEX REPLACE "\n\\.SH EXIT STATUS\n.*" "" output_section "${output_section}")
string(REGEX MATCHALL "\n\\.B [^\n]*" member_lines "${output_section}")
set(man_fields "")
foreach(line IN LISTS member_lines)
  string(REGEX REPLACE "^\n\\.B " "" line "${line}")
  string(REPLACE " " ";" words "${line}")
  list(APPEND man_fields ${words})
endforeach()
list(REMOVE_ITEM man_fields path pathBytes error Preview PreviewFile)
tessary_check_names_every_field("${man_fields}" "the man page")
foreach(field IN LISTS TESSARY_DRAWING_FIELDS)
  if(NOT help_out MATCHES "\n  ([^\n]* )?${field}[ \n]")
    message(FATAL_ERROR "the help leaves out the field ${field}")
  endif()
endforeach()
