#!/usr/bin/env bash
# Registers a copy of kelinfo.dll with regsvr32 in a prefix of its own (a copy of the shared one,
# so nothing else sees the registration) and runs the container test program there.
#   kel_preview_host_test.sh KELINFO_DLL HOST_TEST_EXE WORK_DIR
set -euo pipefail
dll=$1 program=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

install_unix="$prefix/drive_c/Program Files/Tessary Host Test"
mkdir -p "$install_unix"
cp "$dll" "$install_unix/kelinfo.dll"
cp "$program" "$install_unix/kel_preview_host_test.exe"

status=0
tessary_wine regsvr32 /s 'C:\Program Files\Tessary Host Test\kelinfo.dll' </dev/null || status=$?
[ "$status" -eq 0 ] || { echo "kel_preview_host_test: regsvr32 exited with $status" >&2; exit 1; }
tessary_wine 'C:\Program Files\Tessary Host Test\kel_preview_host_test.exe' </dev/null
