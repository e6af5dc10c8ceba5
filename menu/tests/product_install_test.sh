#!/usr/bin/env bash
# Installs the whole product as a set-up program would, in a prefix of its own (a copy of the
# shared one, so nothing else sees the registration): the three modules and the web-view set in
# an install directory with a long path, `wine regsvr32 TessaryMenu.dll`, then the shell's use
# of the handler (shell_driver), a JScript client, `regsvr32 /u`, and the same checks again.
#   product_install_test.sh FILES_DIR SHELL_DRIVER_EXE CLIENT_JS WORK_DIR
# FILES_DIR holds TessaryMenu.dll, probex.dll, kelinfo.dll and installset/. The install set's
# names come from the build: TESSARY_SUPPORT_FILES and TESSARY_FOLDER_SETTINGS_FILE.
set -euo pipefail
files=$1 driver=$2 client=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

fail() {
    echo "product_install_test: $*" >&2
    exit 1
}

install='C:\Program Files\Tessary Product Test\An Install Directory With A Long Name'
install_unix="$prefix/drive_c/Program Files/Tessary Product Test/An Install Directory With A Long Name"
mkdir -p "$install_unix" "$prefix/drive_c/Drawings/One" "$prefix/drive_c/Drawings/Two" \
    "$prefix/drive_c/Drawings/Single"
cp "$files/TessaryMenu.dll" "$files/probex.dll" "$files/kelinfo.dll" "$install_unix/"
for name in ${TESSARY_SUPPORT_FILES:?} ${TESSARY_FOLDER_SETTINGS_FILE:?}; do
    cp "$files/installset/$name" "$install_unix/"
done
cp "$client" "$prefix/drive_c/product_client.js"
export TESSARY_INSTALL_DIR=$install TESSARY_DRAWINGS='C:\Drawings'

# Runs a program quietly; on failure shows what it printed, which WINEDEBUG may add to.
quietly() {
    local output status=0
    output=$(tessary_wine "$@" </dev/null 2>&1) || status=$?
    [ "$status" -eq 0 ] || echo "${output//$'\r'/}" >&2
    return "$status"
}
regsvr32() {
    local status=0
    quietly regsvr32 /s "$@" || status=$?
    echo "$status"
}
run_client() {
    local output status=0
    output=$(tessary_wine cscript //nologo 'C:\product_client.js' "$1" 2>/dev/null </dev/null) || status=$?
    output=${output//$'\r'/}
    echo "$output"
    [ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = PASS ]
}
drive() {
    local output status=0
    output=$(tessary_wine "$driver" --gtest_filter="$1" 2>&1 </dev/null) || status=$?
    grep -v ':err:' <<<"$output"
    [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \]' <<<"$output"
}

status=$(regsvr32 "$install\\TessaryMenu.dll")
[ "$status" -eq 0 ] || fail "regsvr32 exited with $status"
drive 'RegisteredProduct.*' || fail "the registered product is not as the shell needs it"
run_client registered || fail "the client failed with the product registered"
status=0
quietly reg add 'HKCR\Lumex.Lumex\CLSID' /f || status=$?
[ "$status" -eq 0 ] || fail "reg add exited with $status"
run_client lumex || fail "the client did not see Lumex"

status=$(regsvr32 /u "$install\\TessaryMenu.dll")
[ "$status" -eq 0 ] || fail "regsvr32 /u exited with $status"
drive 'UnregisteredProduct.*' || fail "unregistration left keys behind"
run_client unregistered || fail "a class could still be created after unregistration"
