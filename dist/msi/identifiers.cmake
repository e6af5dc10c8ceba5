# The Windows Installer packages' fixed identifiers, each written here once. A package's
# UpgradeCode names the product line of one architecture for good: every later package of that
# architecture carries the same one, so that installing it replaces the earlier version (a major
# upgrade), whatever its ProductCode.
set(TESSARY_MSI_UPGRADE_CODE_X86 D6D0745F-32E9-4277-A67D-033794B1793A)
set(TESSARY_MSI_UPGRADE_CODE_X64 240A4EE9-0BCD-43EF-9C70-20D35E6AF5B8)

foreach(name TESSARY_MSI_UPGRADE_CODE_X86 TESSARY_MSI_UPGRADE_CODE_X64)
  tessary_check_guid(${name} "${${name}}")
endforeach()
