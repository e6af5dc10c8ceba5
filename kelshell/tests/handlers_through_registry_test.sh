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

status=0
tessary_wine regsvr32 /u /s "$install\\kelshell.dll" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /u kelshell.dll exited with $status"
found=$(tessary_wine "$lookup" .kel </dev/null | console) || fail "handler-lookup failed"
[ "$found" = "$unregistered" ] || fail "handlers are still registered after regsvr32 /u: $found"
gone() {
  ! tessary_wine "$handlers" "$@" </dev/null >/dev/null 2>&1 ||
    fail "tessary-handlers $1 still found a handler after regsvr32 /u"
}
gone thumbnail 96 'C:\out\after.png' "$drawing"
gone properties "$drawing"
gone preview 400 300 "$drawing" 'C:\out\after.png'
echo "handlers through the registry ($arch): passed"
