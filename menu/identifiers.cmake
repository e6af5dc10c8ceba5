# The module's fixed identifiers, each written here once. The IDL, the registration script and
# the test expectations are generated from these; the code takes them from the IDL.
set(TESSARYMENU_LIBID              34F24D7C-B912-45B7-8CED-5CDC9E0C516C)
set(TESSARYMENU_CLSID_TESSARY_MENU 0EAB9251-DD71-4537-ACD6-68D0B888AE2E)
set(TESSARYMENU_IID_ITESSARY_MENU  3FD2B341-B831-4AB8-9AEE-91FF78A0E42A)

foreach(name TESSARYMENU_LIBID TESSARYMENU_CLSID_TESSARY_MENU TESSARYMENU_IID_ITESSARY_MENU)
  tessary_check_guid(${name} "${${name}}")
endforeach()
