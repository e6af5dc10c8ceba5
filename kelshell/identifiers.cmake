# The module's fixed identifiers, each written here once. The registration scripts, the code's
# identifiers (identifiers.h) and the test expectations are generated from these.
set(KELSHELL_CLSID_THUMBNAIL_PROVIDER 70728670-BC82-4AA0-8818-3318F6EED0AC)
set(KELSHELL_CLSID_PROPERTY_HANDLER   F979ED99-191C-4525-BDA8-15443AF9CD97)
set(KELSHELL_CLSID_PREVIEW_HANDLER    07248FFE-E6A3-41A7-ADB3-CCE19E2BDDD8)
# The format id of Tessary's own properties: the hyperlink base and the ten custom fields.
set(KELSHELL_FMTID_DRAWING            2B74D173-D59B-4EEC-B109-6C8F6B512719)

foreach(name KELSHELL_CLSID_THUMBNAIL_PROVIDER KELSHELL_CLSID_PROPERTY_HANDLER
             KELSHELL_CLSID_PREVIEW_HANDLER KELSHELL_FMTID_DRAWING)
  tessary_check_guid(${name} "${${name}}")
  tessary_guid_initializer(${name}_INITIALIZER "${${name}}")
endforeach()
# The properties of the drawing fields, under the format id above.
include(${CMAKE_CURRENT_LIST_DIR}/properties.cmake)
