#!/usr/bin/env bash
# Registers a copy of kelinfo.dll with regsvr32 in a prefix of its own (a copy of the shared
# one, so nothing else sees the registration), runs the JScript client through cscript, then
# unregisters and checks that the class can no longer be created.
#   kelprops_client_test.sh KELINFO_DLL DRAWING_WRITER_EXE CLIENT_JS WORK_DIR
set -euo pipefail
dll=$1 writer=$2 client=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

install='C:\Program Files\Tessary Client Test'
install_unix="$prefix/drive_c/Program Files/Tessary Client Test"
mkdir -p "$install_unix" "$prefix/drive_c/drawings"
cp "$dll" "$install_unix/kelinfo.dll"
cp "$client" "$prefix/drive_c/kelprops_client.js"

fail() {
    echo "kelprops_client_test: $*" >&2
    exit 1
}

tessary_wine "$writer" 'C:\drawings' || fail "the test drawings could not be written"
status=0
tessary_wine regsvr32 /s "$install\\kelinfo.dll" || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 exited with $status"

run_client() {
    local output status=0
    output=$(tessary_wine cscript //nologo 'C:\kelprops_client.js' "$@" 2>/dev/null) || status=$?
    output=${output//$'\r'/}
    echo "$output"
    [ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = PASS ]
}
run_client registered 'C:\drawings' || fail "the client failed with the module registered"

status=0
tessary_wine regsvr32 /u /s "$install\\kelinfo.dll" || status=$?
[ "$status" -eq 0 ] || fail "regsvr32 /u exited with $status"
run_client unregistered || fail "the class could still be created after unregistration"
