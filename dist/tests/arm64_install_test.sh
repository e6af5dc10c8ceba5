#!/usr/bin/env bash
# The installer on ARM64 Windows, in a 64-bit Wine prefix of its own, with an installer built to
# take every machine for native ARM64: `setup.exe /S` exits with 6, installs only the 32-bit
# folder (kelread.exe among it) into the 32-bit Program Files and registers only the 32-bit
# modules; no 64-bit folder, no 64-bit class; the uninstall entry names the one folder; then
# `uninstall.exe /S` removes it all.
#   arm64_install_test.sh SETUP_EXE PYTHON WORK_DIR CLSID...
set -euo pipefail
setup=$1 python=$2 work=$3
shift 3
clsids=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESSARY_WINEARCH=win64
source "$here/../../scripts/wine-env.sh"
source "$here/round_trip_common.sh"
tessary_private_prefix "$work"

fail() {
  echo "arm64_install_test: $*" >&2
  exit 1
}

# Runs PROGRAM ARGUMENT... and expects exit code WANT.
expect_exit() {
  local want=$1 program=$2 status=0
  shift 2
  tessary_run_through_cmd "$program" "$@" || status=$?
  [ "$status" -eq "$want" ] || fail "$(basename "$program") $* exited with $status, not $want"
}

# Whether CLSID's class key exists in the registry view VIEW (32 or 64).
class_registered() {
  wine reg query "HKLM\\Software\\Classes\\CLSID\\{$1}" "/reg:$2" >/dev/null 2>&1
}

folder64=$(winepath -u 'C:\Program Files\Tessary')
folder32=$(winepath -u 'C:\Program Files (x86)\Tessary')
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary'

expect_exit 6 "$setup" /S
[ ! -e "$folder64" ] || fail "a 64-bit folder was installed: $(ls -A "$folder64" | tr '\n' ' ')"
for name in kelread.exe TessaryMenu.dll kelshell.dll kelinfo.dll probex.dll tessary.ico README.txt uninstall.exe; do
  [ -f "$folder32/$name" ] || fail "$name was not installed in $folder32"
done
# The 32-bit folder's modules and kelread.exe are for x86 (PE machine 0x14c).
"$python" - "$folder32" <<'PYTHON' || fail "the installed folder holds modules that are not 32-bit"
import pathlib, struct, sys
for name in ("TessaryMenu.dll", "probex.dll", "kelinfo.dll", "kelshell.dll", "kelread.exe"):
    data = (pathlib.Path(sys.argv[1]) / name).read_bytes()
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if struct.unpack_from("<H", data, at + 4)[0] != 0x14C:
        sys.exit(f"{name} is not for x86")
PYTHON
for clsid in "${clsids[@]}"; do
  class_registered "$clsid" 32 || fail "class {$clsid} is not registered for 32-bit programs"
  ! class_registered "$clsid" 64 || fail "class {$clsid} is registered for 64-bit programs"
done
entry=$(wine reg query "$uninstall_key" /v InstallLocation /reg:32 2>/dev/null | tr -d '\r') ||
  fail "no uninstall entry"
grep -qF 'C:\Program Files (x86)\Tessary' <<<"$entry" || fail "the uninstall entry names another folder: $entry"
! wine reg query "$uninstall_key" /v InstallLocationX86 /reg:32 >/dev/null 2>&1 ||
  fail "the uninstall entry names a second folder"

# The uninstaller copies itself to the temporary folder, starts that copy and exits at once; the
# copy removes the uninstall entry after the folder.
expect_exit 0 "$folder32/uninstall.exe" /S
wait_for_uninstaller "$folder32/uninstall.exe"
[ ! -e "$folder32" ] || fail "$folder32 is still there after the uninstall"
for clsid in "${clsids[@]}"; do
  ! class_registered "$clsid" 32 || fail "class {$clsid} is still registered after the uninstall"
done
! wine reg query "$uninstall_key" /reg:32 >/dev/null 2>&1 || fail "the uninstall entry is still there"
echo "arm64 install: all passed"
