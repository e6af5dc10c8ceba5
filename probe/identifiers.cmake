# The module's fixed identifiers, each written here once. The IDL, the registration script and
# the test expectations are generated from these; the code takes them from the IDL.
set(PROBEX_LIBID            E1B992D2-1159-4822-8964-12BC815CCC8E)
set(PROBEX_CLSID_LXPROBEX   99E60DBA-C832-4E21-AD27-5948EBD693BB)
set(PROBEX_IID_ILXPROBEX    E8851BCC-790C-4739-B193-AB01693C2085)

foreach(name PROBEX_LIBID PROBEX_CLSID_LXPROBEX PROBEX_IID_ILXPROBEX)
  tessary_check_guid(${name} "${${name}}")
endforeach()
