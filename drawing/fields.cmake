# The drawing's fields, each written here once: kelread's name for it (its JSON member and CSV
# column), the web view's label, the reader's slot, its kind, and how the shell's property
# system knows it. drawing/CMakeLists.txt generates the C++ catalogue (field_catalogue.h) that
# kelread, the shell handlers, tessary-handlers and the tests iterate; kelshell's identifiers
# bring in this file, and its property table (property_keys.h), its property schema
# (kelshell.propdesc) and the property lists of its registration script are generated from it
# too. The table is CMake rather than C++ because the schema and the registration scripts are
# configured at configure time, where CMake can read a CMake table but no C++ header; one
# generator then feeds both sides, so they cannot disagree.
#
# tessary_drawing_field(<name> LABEL <label> KIND text|custom|date|duration SLOT <slot>
#                       SHELL <canonical name> KEY <constant> [VALUE authors|keywords]
#                       [PID <property id> INDEXED true|false])
#   name   kelread's member; a custom field's JSON member is an array of them, its CSV columns
#          are <name>0 to <name>9 and its shell names <canonical name>1 to 10
#   label  the row label of the web view and the preview pane ("Custom 1" for a custom field)
#   SLOT   the drawing::TextSlot (text, custom: the first custom slot) or drawing::RealSlot
#          (date, duration) the value lies in
#   KEY    kelshell's PROPERTYKEY constant; with PID it is one of Tessary's own keys, generated
#          under the drawing format id (a custom field's the first of ten consecutive ids) and
#          described in kelshell.propdesc, INDEXED saying whether Windows Search indexes its words
#   VALUE  a text the property system takes as a vector, split on ';' (authors) or on ';' and
#          ',' (keywords); a plain text otherwise
# The order of the rows is kelread's order of members and columns, the web view's and the
# pane's order of rows.
set(TESSARY_DRAWING_FIELDS)
macro(tessary_drawing_field name)
  cmake_parse_arguments(_field "" "LABEL;KIND;SLOT;SHELL;KEY;VALUE;PID;INDEXED" "" ${ARGN})
  list(APPEND TESSARY_DRAWING_FIELDS ${name})
  foreach(_column LABEL KIND SLOT SHELL KEY VALUE PID INDEXED)
    set(TESSARY_FIELD_${name}_${_column} "${_field_${_column}}")
  endforeach()
endmacro()

tessary_drawing_field(Title LABEL "Title" KIND text SLOT kTitle
                      SHELL System.Title KEY kKeyTitle)
tessary_drawing_field(Subject LABEL "Subject" KIND text SLOT kSubject
                      SHELL System.Subject KEY kKeySubject)
tessary_drawing_field(Author LABEL "Author" KIND text SLOT kAuthor
                      SHELL System.Author KEY kKeyAuthor VALUE authors)
tessary_drawing_field(Comments LABEL "Comments" KIND text SLOT kComments
                      SHELL System.Comment KEY kKeyComment)
tessary_drawing_field(Keywords LABEL "Keywords" KIND text SLOT kKeywords
                      SHELL System.Keywords KEY kKeyKeywords VALUE keywords)
tessary_drawing_field(LastSavedBy LABEL "Last saved by" KIND text SLOT kLastSavedBy
                      SHELL System.Document.LastAuthor KEY kKeyLastAuthor)
tessary_drawing_field(RevisionNumber LABEL "Revision number" KIND text SLOT kRevisionNumber
                      SHELL System.Document.RevisionNumber KEY kKeyRevisionNumber)
tessary_drawing_field(HyperlinkBase LABEL "Hyperlink base" KIND text SLOT kHyperlinkBase
                      SHELL Tessary.Drawing.HyperlinkBase KEY kKeyHyperlinkBase PID 2 INDEXED false)
tessary_drawing_field(Custom LABEL "Custom" KIND custom SLOT kCustom0
                      SHELL Tessary.Drawing.Custom KEY kKeyCustom PID 3 INDEXED true)
tessary_drawing_field(EditingTimeMinutes LABEL "Editing time" KIND duration SLOT kEditingTime
                      SHELL System.Document.TotalEditingTime KEY kKeyTotalEditingTime)
tessary_drawing_field(Created LABEL "Created" KIND date SLOT kCreated
                      SHELL System.Document.DateCreated KEY kKeyDateCreated)
tessary_drawing_field(LastUpdated LABEL "Last updated" KIND date SLOT kLastUpdated
                      SHELL System.Document.DateSaved KEY kKeyDateSaved)

# A drawing has ten custom fields (drawing::kCustomFieldCount, which the catalogue checks).
set(TESSARY_CUSTOM_FIELD_COUNT 10)

# Where the shell shows the fields, by kelread's names: the order in which the property handler's
# store lists them, the two groups of the Details page, the preview pane's details and the info
# tip. Every field is in the store, in both Details groups together and in the preview details
# (checked below); the info tip names a few.
set(TESSARY_SHELL_STORE Title Subject Author Keywords Comments LastSavedBy RevisionNumber
    Created LastUpdated EditingTimeMinutes HyperlinkBase Custom)
set(TESSARY_SHELL_DETAILS_DESCRIPTION Title Subject Keywords Comments HyperlinkBase Custom)
set(TESSARY_SHELL_DETAILS_ORIGIN Author LastSavedBy RevisionNumber Created LastUpdated
    EditingTimeMinutes)
set(TESSARY_SHELL_PREVIEW_DETAILS Title Author Subject Keywords Comments LastSavedBy
    RevisionNumber Created LastUpdated EditingTimeMinutes HyperlinkBase Custom)
set(TESSARY_SHELL_INFO_TIP Title Author LastUpdated HyperlinkBase)

# <out>: the list `fields` as the shell names them, separated by ';' (a custom field gives its
# ten names).
function(tessary_shell_names out)
  set(names "")
  foreach(field ${ARGN})
    if(NOT DEFINED TESSARY_FIELD_${field}_KIND)
      message(FATAL_ERROR "drawing/fields.cmake: no field ${field}")
    endif()
    if(TESSARY_FIELD_${field}_KIND STREQUAL "custom")
      foreach(number RANGE 1 ${TESSARY_CUSTOM_FIELD_COUNT})
        string(APPEND names ";${TESSARY_FIELD_${field}_SHELL}${number}")
      endforeach()
    else()
      string(APPEND names ";${TESSARY_FIELD_${field}_SHELL}")
    endif()
  endforeach()
  string(SUBSTRING "${names}" 1 -1 names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Stops with an error unless the list `names` (from `where`) names every field once and nothing
# else.
function(tessary_check_names_every_field names where)
  set(all ${TESSARY_DRAWING_FIELDS})
  list(SORT names)
  list(SORT all)
  if(NOT names STREQUAL all)
    message(FATAL_ERROR "${where} names the fields ${names}, the catalogue ${all}")
  endif()
endfunction()

set(_tessary_details ${TESSARY_SHELL_DETAILS_DESCRIPTION} ${TESSARY_SHELL_DETAILS_ORIGIN})
foreach(_tessary_list TESSARY_SHELL_STORE _tessary_details TESSARY_SHELL_PREVIEW_DETAILS)
  tessary_check_names_every_field("${${_tessary_list}}" "drawing/fields.cmake: ${_tessary_list}")
endforeach()

# Configures field_catalogue.h.in into <output>: the C++ rows of the table above.
function(tessary_drawing_field_catalogue template output)
  set(TESSARY_FIELD_ROWS "")
  set(TESSARY_FIELD_VALUE_COUNT 0)
  foreach(field ${TESSARY_DRAWING_FIELDS})
    set(kind ${TESSARY_FIELD_${field}_KIND})
    if(NOT kind MATCHES "^(text|custom|date|duration)$")
      message(FATAL_ERROR "drawing/fields.cmake: ${field} has no kind text, custom, date or duration")
    endif()
    string(SUBSTRING ${kind} 0 1 initial)
    string(TOUPPER ${initial} initial)
    string(SUBSTRING ${kind} 1 -1 rest)
    set(label "${TESSARY_FIELD_${field}_LABEL}")
    string(APPEND TESSARY_FIELD_ROWS
           "    {\"${field}\", \"${label}\", L\"${label}\", FieldKind::k${initial}${rest}, "
           "${TESSARY_FIELD_${field}_SLOT}},\n")
    if(kind STREQUAL "custom")
      math(EXPR TESSARY_FIELD_VALUE_COUNT "${TESSARY_FIELD_VALUE_COUNT} + ${TESSARY_CUSTOM_FIELD_COUNT}")
      set(custom_label "${label}")
    else()
      math(EXPR TESSARY_FIELD_VALUE_COUNT "${TESSARY_FIELD_VALUE_COUNT} + 1")
    endif()
  endforeach()
  set(TESSARY_CUSTOM_LABELS "")
  set(TESSARY_CUSTOM_WIDE_LABELS "")
  foreach(number RANGE 1 ${TESSARY_CUSTOM_FIELD_COUNT})
    if(number GREATER 1)
      string(APPEND TESSARY_CUSTOM_LABELS ", ")
      string(APPEND TESSARY_CUSTOM_WIDE_LABELS ", ")
    endif()
    string(APPEND TESSARY_CUSTOM_LABELS "\"${custom_label} ${number}\"")
    string(APPEND TESSARY_CUSTOM_WIDE_LABELS "L\"${custom_label} ${number}\"")
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()

# Writes the catalogue to <output> as JSON for the checks of the scripts that keep their own
# list: {"customFieldCount": 10, "fields": [{"name": ..., "label": ..., "kind": ...}, ...]}.
function(tessary_drawing_field_json output)
  set(rows "")
  foreach(field ${TESSARY_DRAWING_FIELDS})
    if(NOT rows STREQUAL "")
      string(APPEND rows ",\n")
    endif()
    string(APPEND rows "  {\"name\": \"${field}\", \"label\": \"${TESSARY_FIELD_${field}_LABEL}\", "
           "\"kind\": \"${TESSARY_FIELD_${field}_KIND}\"}")
  endforeach()
  file(CONFIGURE OUTPUT ${output}
       CONTENT "{\"customFieldCount\": ${TESSARY_CUSTOM_FIELD_COUNT}, \"fields\": [\n${rows}\n]}\n")
endfunction()
