# How the shell's property system knows the drawing's fields, generated from the field catalogue
# (drawing/fields.cmake): the property table of property_keys.h, the descriptions of Tessary's
# own keys in kelshell.propdesc and the property lists of property_handler.rgs.
include(${CMAKE_CURRENT_LIST_DIR}/../drawing/fields.cmake)

# The lists the registration script gives the .kel association, between the shell's own groups
# and file-system properties that the script keeps.
tessary_shell_names(KELSHELL_DETAILS_DESCRIPTION ${TESSARY_SHELL_DETAILS_DESCRIPTION})
tessary_shell_names(KELSHELL_DETAILS_ORIGIN ${TESSARY_SHELL_DETAILS_ORIGIN})
tessary_shell_names(KELSHELL_PREVIEW_DETAILS ${TESSARY_SHELL_PREVIEW_DETAILS})
tessary_shell_names(KELSHELL_INFO_TIP ${TESSARY_SHELL_INFO_TIP})

# Each of Tessary's own keys has a property id of its own, and none of the reserved ones: 0 and 1
# name a property set's dictionary and code page, and those from 0x80000000 on are reserved too.
function(_kelshell_check_property_id field pid)
  if(NOT pid MATCHES "^[0-9]+$" OR pid LESS 2 OR pid GREATER_EQUAL 2147483648)
    message(FATAL_ERROR "drawing/fields.cmake: ${field} takes the reserved property id ${pid}")
  endif()
  if(pid IN_LIST _kelshell_property_ids)
    message(FATAL_ERROR "drawing/fields.cmake: ${field} takes property id ${pid}, which another key has")
  endif()
  list(APPEND _kelshell_property_ids ${pid})
  set(_kelshell_property_ids ${_kelshell_property_ids} PARENT_SCOPE)
endfunction()

# The schema's description of one of Tessary's own keys (each is a text).
function(_kelshell_property_description out name pid label indexed)
  set(${out} "${${out}}    <propertyDescription name=\"${name}\" formatID=\"{${KELSHELL_FMTID_DRAWING}}\" propID=\"${pid}\">
      <searchInfo inInvertedIndex=\"${indexed}\" isColumn=\"true\" columnIndexType=\"OnDisk\" maxSize=\"4096\"/>
      <labelInfo label=\"${label}\"/>
      <typeInfo type=\"String\" multipleValues=\"false\" isInnate=\"true\" isViewable=\"true\" isQueryable=\"true\" canGroupBy=\"true\" canStackBy=\"true\"/>
      <displayInfo displayType=\"String\" defaultColumnWidth=\"20\"/>
    </propertyDescription>
" PARENT_SCOPE)
endfunction()

# Tessary's own keys (KELSHELL_OWN_KEYS) and their descriptions (KELSHELL_PROPERTY_DESCRIPTIONS),
# in the catalogue's order, and the property handler's table (KELSHELL_DRAWING_PROPERTIES).
function(_kelshell_field_properties)
  set(KELSHELL_OWN_KEYS "")
  set(KELSHELL_PROPERTY_DESCRIPTIONS "")
  set(KELSHELL_DRAWING_PROPERTIES "")
  set(_kelshell_property_ids "")
  foreach(field ${TESSARY_DRAWING_FIELDS})
    set(pid "${TESSARY_FIELD_${field}_PID}")
    if(pid STREQUAL "")
      continue()
    endif()
    set(kind ${TESSARY_FIELD_${field}_KIND})
    set(key ${TESSARY_FIELD_${field}_KEY})
    set(shell ${TESSARY_FIELD_${field}_SHELL})
    set(label "${TESSARY_FIELD_${field}_LABEL}")
    set(indexed "${TESSARY_FIELD_${field}_INDEXED}")
    if(NOT indexed MATCHES "^(true|false)$" OR NOT "${TESSARY_FIELD_${field}_VALUE}" STREQUAL "")
      message(FATAL_ERROR "drawing/fields.cmake: ${field}, one of Tessary's own keys, is a plain text with INDEXED true or false")
    endif()
    if(kind STREQUAL "text")
      _kelshell_check_property_id(${field} ${pid})
      string(APPEND KELSHELL_OWN_KEYS "inline constexpr PROPERTYKEY ${key} = {FMTID_KelDrawing, ${pid}};\n")
      _kelshell_property_description(KELSHELL_PROPERTY_DESCRIPTIONS ${shell} ${pid} "${label}" ${indexed})
    elseif(kind STREQUAL "custom")
      string(APPEND KELSHELL_OWN_KEYS "inline constexpr PROPERTYKEY ${key}[drawing::kCustomFieldCount] = {\n")
      foreach(number RANGE 1 ${TESSARY_CUSTOM_FIELD_COUNT})
        _kelshell_check_property_id(${field} ${pid})
        string(APPEND KELSHELL_OWN_KEYS "    {FMTID_KelDrawing, ${pid}},\n")
        _kelshell_property_description(KELSHELL_PROPERTY_DESCRIPTIONS ${shell}${number} ${pid} "${label} ${number}" ${indexed})
        math(EXPR pid "${pid} + 1")
      endforeach()
      string(APPEND KELSHELL_OWN_KEYS "};\n")
    else()
      message(FATAL_ERROR "drawing/fields.cmake: ${field}, one of Tessary's own keys, is no text")
    endif()
  endforeach()

  # The property handler's table, in the store's order.
  foreach(field ${TESSARY_SHELL_STORE})
    list(FIND TESSARY_DRAWING_FIELDS ${field} index)
    set(kind ${TESSARY_FIELD_${field}_KIND})
    set(value "${TESSARY_FIELD_${field}_VALUE}")
    if(value STREQUAL "authors")
      set(property_kind kAuthors)
    elseif(value STREQUAL "keywords")
      set(property_kind kKeywords)
    elseif(kind STREQUAL "date")
      set(property_kind kDate)
    elseif(kind STREQUAL "duration")
      set(property_kind kDuration)
    else()
      set(property_kind kText)
    endif()
    set(key ${TESSARY_FIELD_${field}_KEY})
    set(shell ${TESSARY_FIELD_${field}_SHELL})
    set(row "PropertyKind::${property_kind}, &drawing::kFields[${index}]")
    if(kind STREQUAL "custom")
      math(EXPR last "${TESSARY_CUSTOM_FIELD_COUNT} - 1")
      foreach(custom RANGE 0 ${last})
        math(EXPR number "${custom} + 1")
        string(APPEND KELSHELL_DRAWING_PROPERTIES
               "    {&${key}[${custom}], L\"${shell}${number}\", ${row}, drawing::FieldSlot::custom(${custom})},\n")
      endforeach()
    else()
      string(APPEND KELSHELL_DRAWING_PROPERTIES
             "    {&${key}, L\"${shell}\", ${row}, drawing::${TESSARY_FIELD_${field}_SLOT}},\n")
    endif()
  endforeach()
  foreach(out KELSHELL_OWN_KEYS KELSHELL_PROPERTY_DESCRIPTIONS KELSHELL_DRAWING_PROPERTIES)
    set(${out} "${${out}}" PARENT_SCOPE)
  endforeach()
endfunction()
_kelshell_field_properties()
