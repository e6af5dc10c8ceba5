# The module's fixed identifiers, each written here once. The registration scripts, the code's
# identifiers (identifiers.h) and the test expectations are generated from these.

# The module's shell handlers, one entry each; everything that lists the handlers is generated
# from this list: the class ids in identifiers.h and the tests' table of handlers
# (KELSHELL_FOR_EACH_HANDLER), the module's registration scripts, the kinds tessary-handlers
# and handler-lookup know and where each is looked up, the arguments of the registry round trip
# and the installer's registry checks.
#   kelshell_handler(KIND ID <ID> CLSID <class id> CLASS <C++ class> SCRIPT <name>.rgs.in
#                    NAME <registered name> THREADING <model>
#                    LOOKUP SHELLEX <interface id> | LOOKUP PROPERTY_HANDLERS)
# KIND names the handler on command lines and in test output; ID makes KELSHELL_CLSID_<ID> (the
# scripts' name for the class id); NAME is what the scripts register the class under (its
# default value and its Approved entry) and THREADING its InprocServer32 ThreadingModel. LOOKUP
# is where the shell finds the class for a file type: the default value of the file type's
# ShellEx\{interface id} key (SHELLEX), or that of the property system's
# PropertyHandlers\<extension> key (PROPERTY_HANDLERS).
set(KELSHELL_HANDLERS)
macro(kelshell_handler kind)
  cmake_parse_arguments(handler "" "ID;CLSID;CLASS;SCRIPT;NAME;THREADING" "LOOKUP" ${ARGN})
  set(KELSHELL_CLSID_${handler_ID} ${handler_CLSID})
  list(APPEND KELSHELL_HANDLERS ${kind})
  foreach(field ID CLASS SCRIPT NAME THREADING)
    set(KELSHELL_HANDLER_${kind}_${field} "${handler_${field}}")
  endforeach()
  # The kind's HandlerKind enumerator: "thumbnail" is kThumbnail.
  string(SUBSTRING ${kind} 0 1 handler_initial)
  string(SUBSTRING ${kind} 1 -1 handler_rest)
  string(TOUPPER ${handler_initial} handler_initial)
  set(KELSHELL_HANDLER_${kind}_ENUMERATOR k${handler_initial}${handler_rest})
  # KELSHELL_HANDLER_<kind>_SHELL_EX: the subkey of a file type's key that names the handler
  # (ShellEx\{interface id}) as a C and JSON string literal, "ShellEx\\{...}" in its quotes;
  # empty for a handler that the PropertyHandlers key names.
  list(GET handler_LOOKUP 0 handler_place)
  if(handler_place STREQUAL "SHELLEX")
    list(GET handler_LOOKUP 1 handler_interface)
    set(KELSHELL_HANDLER_${kind}_SHELL_EX "\"ShellEx\\\\{${handler_interface}}\"")
  elseif(handler_place STREQUAL "PROPERTY_HANDLERS")
    set(KELSHELL_HANDLER_${kind}_SHELL_EX "")
  else()
    message(FATAL_ERROR "kelshell handler ${kind}: LOOKUP is SHELLEX <interface id> or PROPERTY_HANDLERS")
  endif()
endmacro()

kelshell_handler(thumbnail ID THUMBNAIL_PROVIDER CLSID 70728670-BC82-4AA0-8818-3318F6EED0AC
  CLASS KelThumbnailProvider SCRIPT thumbnail_provider.rgs.in
  NAME "Tessary Drawing Thumbnail Provider" THREADING Apartment
  LOOKUP SHELLEX e357fccd-a995-4576-b01f-234630154e96)
kelshell_handler(properties ID PROPERTY_HANDLER CLSID F979ED99-191C-4525-BDA8-15443AF9CD97
  CLASS KelPropertyHandler SCRIPT property_handler.rgs.in
  NAME "Tessary Drawing Property Handler" THREADING Both
  LOOKUP PROPERTY_HANDLERS)
kelshell_handler(preview ID PREVIEW_HANDLER CLSID 07248FFE-E6A3-41A7-ADB3-CCE19E2BDDD8
  CLASS KelPreviewHandler SCRIPT preview_handler.rgs.in
  NAME "Tessary Drawing Preview Handler" THREADING Apartment
  LOOKUP SHELLEX 8895b1c6-b41f-4c1c-a562-0d564250836f)

# The format id of Tessary's own properties: the hyperlink base and the ten custom fields.
set(KELSHELL_FMTID_DRAWING            2B74D173-D59B-4EEC-B109-6C8F6B512719)

# Per handler: its class id, and its scripts' and the C++ code's uses of it.
set(KELSHELL_HANDLER_CLSIDS)
set(KELSHELL_HANDLER_SCRIPTS)
set(KELSHELL_HANDLER_CLASS_IDS_CODE)
set(KELSHELL_HANDLER_TABLE_CODE)
foreach(kind IN LISTS KELSHELL_HANDLERS)
  set(name KELSHELL_CLSID_${KELSHELL_HANDLER_${kind}_ID})
  tessary_check_guid(${name} "${${name}}")
  tessary_guid_initializer(${name}_INITIALIZER "${${name}}")
  list(APPEND KELSHELL_HANDLER_CLSIDS ${${name}})
  list(APPEND KELSHELL_HANDLER_SCRIPTS ${KELSHELL_HANDLER_${kind}_SCRIPT})
  set(class ${KELSHELL_HANDLER_${kind}_CLASS})
  string(APPEND KELSHELL_HANDLER_CLASS_IDS_CODE
         "inline constexpr CLSID CLSID_${class} = ${${name}_INITIALIZER};\n")
  string(APPEND KELSHELL_HANDLER_TABLE_CODE
         " \\\n    X(${KELSHELL_HANDLER_${kind}_ENUMERATOR}, \"${kind}\", CLSID_${class}, "
         "\"${KELSHELL_HANDLER_${kind}_NAME}\", \"${KELSHELL_HANDLER_${kind}_THREADING}\")")
endforeach()
tessary_check_guid(KELSHELL_FMTID_DRAWING "${KELSHELL_FMTID_DRAWING}")
tessary_guid_initializer(KELSHELL_FMTID_DRAWING_INITIALIZER "${KELSHELL_FMTID_DRAWING}")

# Where the shell looks each kind up, as the handler host's table of kinds (shell_handler_kinds.h):
#   X(enumerator, "kind", L"ShellEx\\{interface id}"), or nullptr for the PropertyHandlers key.
set(KELSHELL_HANDLER_KINDS_CODE)
foreach(kind IN LISTS KELSHELL_HANDLERS)
  set(key nullptr)
  if(KELSHELL_HANDLER_${kind}_SHELL_EX)
    set(key "L${KELSHELL_HANDLER_${kind}_SHELL_EX}")
  endif()
  string(APPEND KELSHELL_HANDLER_KINDS_CODE
         " \\\n    X(${KELSHELL_HANDLER_${kind}_ENUMERATOR}, \"${kind}\", ${key})")
endforeach()
# The properties of the drawing fields, under the format id above.
include(${CMAKE_CURRENT_LIST_DIR}/properties.cmake)
