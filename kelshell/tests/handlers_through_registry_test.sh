#!/usr/bin/env bash
# Explorer's part for drawings, played through the registry in a Wine prefix of the tree's
# architecture (a copy of the shared one): kelshell.dll is registered by the regsvr32 of its own
# architecture, the handlers are looked up where the shell looks for them (handler-lookup), and
# tessary-handlers creates each registered handler and initialises it with a stream on a sample
# drawing: a thumbnail and the preview pane as PNG files, the property store printed; the
# thumbnail size table of the kelshell tests runs with the provider the registry names. After
# regsvr32 /u no handler is found any more.
#   handlers_through_registry_test.sh ARCH KELSHELL_DLL HANDLERS_EXE LOOKUP_EXE SAMPLES_EXE PYTHON \
#       WORK_DIR KELSHELL_TESTS_EXE KIND=CLSID...
# ARCH is win32 or win64; KIND=CLSID names each of the module's handlers, in the order of its list
# of handlers (thumbnail=70728670-...), the class id written without braces.
set -euo pipefail
arch=$1 kelshell=$2 handlers=$3 lookup=$4 samples=$5 python=$6 work=$7 kelshell_tests=$8
shift 8
declare -A class_of
kinds=()
for handler in "$@"; do
  [[ $handler == ?*=?* ]] || { echo "handlers_through_registry_test: not KIND=CLSID: $handler" >&2; exit 2; }
  kinds+=("${handler%%=*}")
  class_of[${handler%%=*}]=${handler#*=}
done
[ -n "${class_of[properties]:-}" ] || { echo "handlers_through_registry_test: no properties=CLSID" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESSARY_WINEARCH=$arch
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

fail() {
  echo "handlers_through_registry_test ($arch): $*" >&2
  exit 1
}
console() { tr -d '\r'; }

# WIDTH HEIGHT of a PNG file, from its header.
png_size() {
  "$python" - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
    sys.exit("not a PNG file")
print("%d %d" % struct.unpack(">II", data[16:24]))
PYTHON
}

install='C:\Program Files\Tessary'
install_unix=$(winepath -u "$install")
mkdir -p "$install_unix" "$prefix/drive_c/out"
cp "$kelshell" "$install_unix/kelshell.dll"
[ ! -f "$(dirname "$kelshell")/kelshell.propdesc" ] ||
  cp "$(dirname "$kelshell")/kelshell.propdesc" "$install_unix/"
tessary_wine "$samples" "$(winepath -u 'C:\drawings')" >/dev/null </dev/null ||
  fail "the sample drawings could not be written"
drawing='C:\drawings\office-plan.kel'
[ -f "$(winepath -u "$drawing")" ] || fail "no sample drawing $drawing"

# handler-lookup prints one line for each kind, in the order of the list.
registered=$(for kind in "${kinds[@]}"; do echo "$kind {${class_of[$kind]}}"; done)
unregistered=$(for kind in "${kinds[@]}"; do echo "$kind none"; done)

found=$(tessary_wine "$lookup" .kel </dev/null | console) || fail "handler-lookup failed"
[ "$found" = "$unregistered" ] || fail "handlers are registered before regsvr32: $found"

# In a 64-bit prefix regsvr32 by name is the 64-bit one under tessary_wine.
status=0
tessary_wine regsvr32 /s "$install\\kelshell.dll" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 kelshell.dll exited with $status"

found=$(tessary_wine "$lookup" .kel </dev/null | console) || fail "handler-lookup failed"
[ "$found" = "$registered" ] || fail "the registry names these handlers for .kel: $found"
for list in FullDetails PreviewDetails InfoTip; do
  value=$(tessary_wine reg query 'HKCR\SystemFileAssociations\.kel' /v "$list" </dev/null 2>/dev/null |
    console) || fail "no $list list for .kel"
  [[ $value == *prop:*Tessary.Drawing.HyperlinkBase* ]] || fail "the $list list is: $value"
done
# The preview pane's title area, the Tiles view and the Content view show title and author.
for list in PreviewTitle TileInfo ExtendedTileInfo; do
  value=$(tessary_wine reg query 'HKCR\SystemFileAssociations\.kel' /v "$list" </dev/null 2>/dev/null |
    console) || fail "no $list list for .kel"
  [[ $value == *prop:System.Title\;System.Author\;* ]] || fail "the $list list is: $value"
done
# The property handler runs in either apartment, and the shell opens its stream sharing all.
property_key="HKCR\CLSID\{${class_of[properties]}}"
value=$(tessary_wine reg query "$property_key\InprocServer32" /v ThreadingModel </dev/null 2>/dev/null |
  console) || fail "no ThreadingModel for the property handler"
[[ $value == *REG_SZ*Both* ]] || fail "the property handler's ThreadingModel is: $value"
value=$(tessary_wine reg query "$property_key" /v EnableShareDenyNone </dev/null 2>/dev/null |
  console) || fail "no EnableShareDenyNone for the property handler"
[[ $value == *REG_DWORD*0x1* ]] || fail "the property handler's EnableShareDenyNone is: $value"

tessary_wine "$handlers" thumbnail 96 'C:\out\thumbnail.png' "$drawing" </dev/null | console ||
  fail "the thumbnail command failed"
read -r width height < <(png_size "$prefix/drive_c/out/thumbnail.png") ||
  fail "the thumbnail command wrote no PNG file"
# The sample's 64 x 48 preview fits in 96 pixels: it keeps its size, unpadded.
[ "$width $height" = "64 48" ] || fail "the thumbnail is $width x $height, not 64 x 48"
status=0
TESSARY_HANDLERS_REGISTERED=1 tessary_wine "$kelshell_tests" \
  --gtest_filter='ThumbnailProviderTest.SizesKeepTheAspectAndAreNeverEnlargedOrPadded' \
  </dev/null >"$work/sizes.log" 2>&1 || status=$?
console <"$work/sizes.log" | grep -q '^\[  PASSED  \] 1 test' && [ "$status" -eq 0 ] || {
  console <"$work/sizes.log" >&2
  fail "the thumbnail sizes through the registry are wrong"
}
output=$(tessary_wine "$handlers" properties "$drawing" </dev/null | console) ||
  fail "the properties command failed: $output"
[[ $output == *'"System.Title":"Office floor plan"'* ]] || fail "the property store lacks the title: $output"
tessary_wine "$handlers" preview 400 300 "$drawing" 'C:\out\preview.png' </dev/null | console ||
  fail "the preview command failed"
size=$(png_size "$prefix/drive_c/out/preview.png") || fail "the preview command wrote no PNG file"
[ "$size" = "400 300" ] || fail "the preview pane is $size, not 400 300"

# The keys below KEY of ROOT (HKLM or HKCU), every key and value as reg query /s lists them,
# with ROOT's name left out; nothing when the key is not there.
subtree() {
  local root=$1 key=$2 long listed
  [ "$root" = HKLM ] && long=HKEY_LOCAL_MACHINE || long=HKEY_CURRENT_USER
  # reg reports a missing key on standard output.
  listed=$(tessary_wine reg query "$root\\$key" /s </dev/null 2>/dev/null) || return 0
  console <<<"$listed" | sed -e "s/^$long\\\\//" -e '/^$/d'
}
# What the machine's registration wrote for the handlers that a user's registration holds too:
# every handler's class but the property handler's, the file type's keys naming them, and their
# entries in the shell's lists.
property_class=${class_of[properties]}
shared_keys=()
for kind in "${kinds[@]}"; do
  [ "$kind" = properties ] || shared_keys+=("Software\\Classes\\CLSID\\{${class_of[$kind]}}")
done
shared_keys+=('Software\Classes\.kel\ShellEx')
list_values() {
  local root=$1 list=$2 kind class
  for kind in "${kinds[@]}"; do
    class=${class_of[$kind]}
    tessary_wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\$list" /v "{$class}" \
      </dev/null 2>/dev/null | console | grep -F "REG_SZ" || true
  done
}
# Those of ROOT, HKLM or HKCU.
registration_of() {
  local key
  for key in "${shared_keys[@]}"; do subtree "$1" "$key"; done
  list_values "$1" PreviewHandlers
  list_values "$1" 'Shell Extensions\Approved'
}
machine_keys=$(registration_of HKLM)
[ -n "$machine_keys" ] || fail "the machine's registration lists nothing"

status=0
tessary_wine regsvr32 /u /s "$install\\kelshell.dll" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /u kelshell.dll exited with $status"
found=$(tessary_wine "$lookup" .kel </dev/null | console) || fail "handler-lookup failed"
[ "$found" = "$unregistered" ] || fail "handlers are still registered after regsvr32 /u: $found"
removal='regsvr32 /u'
gone() {
  ! tessary_wine "$handlers" "$@" </dev/null >/dev/null 2>&1 ||
    fail "tessary-handlers $1 still found a handler after $removal"
}
gone thumbnail 96 'C:\out\after.png' "$drawing"
gone properties "$drawing"
gone preview 400 300 "$drawing" 'C:\out\after.png'

# For the current user alone (regsvr32 /n /i:user, DllInstall's "user"): the same keys and
# values below HKCU\Software\Classes and in the user's own lists as the machine's registration
# wrote, without the property handler, which serves only the machine's property system; no
# schema, nothing of the machine's. Wine's COM does not read the user's classes: the handler host
# creates each handler from them as Windows' COM would.
machine_before=$(subtree HKLM 'Software\Microsoft\Windows\CurrentVersion\PropertySystem')
status=0
tessary_wine regsvr32 /s /n /i:user "$install\\kelshell.dll" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /n /i:user kelshell.dll exited with $status"
user_keys=$(registration_of HKCU)
expected_user_keys=$(grep -v -F "{$property_class}" <<<"$machine_keys")
[ "$user_keys" = "$expected_user_keys" ] ||
  fail "the user's registration differs from the machine's: $(diff <(echo "$expected_user_keys") <(echo "$user_keys"))"
leftover=$(subtree HKCU "Software\\Classes\\CLSID\\{$property_class}"
           subtree HKCU 'Software\Classes\SystemFileAssociations')
[ -z "$leftover" ] || fail "the user's registration holds the property handler: $leftover"
[ -z "$(subtree HKCU 'Software\Microsoft\Windows\CurrentVersion\PropertySystem')" ] ||
  fail "the user's registration wrote a property-system key"
[ "$(subtree HKLM 'Software\Microsoft\Windows\CurrentVersion\PropertySystem')" = "$machine_before" ] ||
  fail "the user's registration changed the machine's property system"
user_registered=$(for kind in "${kinds[@]}"; do
  if [ "$kind" = properties ]; then echo "$kind none"; else echo "$kind {${class_of[$kind]}}"; fi
done)
[ "$(tessary_wine "$lookup" .kel </dev/null | console)" = "$user_registered" ] || fail "the handlers looked up for the user are not the user's"
rm -f "$prefix/drive_c/out/thumbnail.png" "$prefix/drive_c/out/preview.png"
tessary_wine "$handlers" thumbnail 96 'C:\out\thumbnail.png' "$drawing" </dev/null | console ||
  fail "the thumbnail command failed with the user's registration"
[ "$(png_size "$prefix/drive_c/out/thumbnail.png")" = "64 48" ] ||
  fail "the user's thumbnail provider drew no 64 x 48 thumbnail"
tessary_wine "$handlers" preview 400 300 "$drawing" 'C:\out\preview.png' </dev/null | console ||
  fail "the preview command failed with the user's registration"
[ "$(png_size "$prefix/drive_c/out/preview.png")" = "400 300" ] ||
  fail "the user's preview handler drew no 400 x 300 pane"
removal='regsvr32 /n /i:user'
gone properties "$drawing"

status=0
tessary_wine regsvr32 /u /s /n /i:user "$install\\kelshell.dll" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /u /n /i:user kelshell.dll exited with $status"
# Unregistration keeps the parent keys it passes through (NoRemove), as for the machine.
[ -z "$(registration_of HKCU | grep REG_)" ] ||
  fail "the user's registration is left after regsvr32 /u /n /i:user: $(registration_of HKCU)"
removal='regsvr32 /u /n /i:user'
gone thumbnail 96 'C:\out\after.png' "$drawing"
gone preview 400 300 "$drawing" 'C:\out\after.png'
echo "handlers through the registry ($arch): passed"
