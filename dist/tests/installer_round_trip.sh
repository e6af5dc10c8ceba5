#!/usr/bin/env bash
# The installer's round trip in a Wine prefix of its own (a copy of the shared one):
# `setup.exe /S`, the product registered and usable from a script, `uninstall.exe /S`, and
# the registry compared with its state before the install. First an installer whose
# registration fails must leave the machine as it was.
#   installer_round_trip.sh SETUP_EXE UNREGISTRABLE_SETUP_EXE HELPER_EXE CLIENT_JS REGISTRY_CHECK_PY EXPECTED_JSON PYTHON WORK_DIR EXPECT_PREVIEW
set -euo pipefail
setup=$1 unregistrable_setup=$2 helper=$3 client=$4 registry_check=$5 expected=$6 python=$7 work=$8
expect_preview=$9
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

install='C:\Program Files\Tessary'
install_unix="$prefix/drive_c/Program Files/Tessary"
cp "$client" "$prefix/drive_c/installed_client.js"
preview_flag=()
[ "$expect_preview" = true ] && preview_flag=(preview)

fail() {
    echo "installer_round_trip: $*" >&2
    exit 1
}

export_registry() {
    wine reg export 'HKLM\Software' "$work/$1-machine.reg" /y >/dev/null 2>&1 || fail "reg export failed"
    wine reg export 'HKCU\Software' "$work/$1-user.reg" /y >/dev/null 2>&1 || fail "reg export failed"
}

run_client() {
    local output status=0
    output=$(wine cscript //nologo 'C:\installed_client.js' "$@" 2>/dev/null) || status=$?
    output=${output//$'\r'/}
    echo "$output"
    [ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = PASS ]
}

# The machine's hive against its state before the install; registration writes nothing for
# the user alone, so the user's hive must be as it was.
check_registry() {
    local mode=$1
    shift
    "$python" "$registry_check" "$mode" "$expected" "$work/before-machine.reg" \
        "$work/$mode-machine.reg" "$@" &&
        "$python" "$registry_check" unchanged "$expected" "$work/before-user.reg" "$work/$mode-user.reg"
}

# True while a process of this prefix runs a copy of the uninstaller from the temporary folder.
temporary_uninstaller_running() {
    local process
    for process in /proc/[0-9]*; do
        grep -qzx "WINEPREFIX=$prefix" "$process/environ" 2>/dev/null || continue
        tr '\0' ' ' <"$process/cmdline" 2>/dev/null | grep -q '~nsu' && return 0
    done
    return 1
}

# Nothing of the product is there yet. The first cscript run also registers Windows Script
# Host's own type library, which must not count as the installer's.
run_client removed "${preview_flag[@]}" || fail "a class of the product exists before the install"
export_registry before

# The installer's exit code 3 is its own: registration failed and was undone.
status=0
wine "$unregistrable_setup" /S || status=$?
[ "$status" -eq 3 ] || fail "the unregistrable installer exited with $status, not 3"
[ ! -e "$install_unix" ] || fail "a failed install left $install_unix"
export_registry failed
"$python" "$registry_check" rolled-back "$expected" "$work/before-machine.reg" "$work/failed-machine.reg" ||
    fail "a failed install left registry entries"

status=0
wine "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status"
for name in TessaryMenu.dll probex.dll kelinfo.dll Tessary.htt Tessaryxx.ini tessary1.cab README.txt uninstall.exe; do
    [ -f "$install_unix/$name" ] || fail "$name was not installed"
done

short_paths=()
for name in TessaryMenu.dll probex.dll kelinfo.dll; do
    path=$(wine "$helper" short "$install\\$name" 2>/dev/null) || fail "no short path for $name"
    short_paths+=("$name=${path//$'\r'/}")
done
wine "$helper" drawing 'C:\installed deck.kel' || fail "the test drawing could not be written"
export_registry installed
check_registry installed "$install" "${short_paths[@]}" || fail "the installed registration is not as expected"
run_client installed 'C:\installed deck.kel' "${preview_flag[@]}" || fail "the installed product does not work"

# The uninstaller copies itself to the temporary folder, starts that copy and exits at once.
status=0
wine "$install_unix/uninstall.exe" /S || status=$?
[ "$status" -eq 0 ] || fail "uninstall.exe /S exited with $status"
for _ in $(seq 300); do
    [ -e "$install_unix" ] || temporary_uninstaller_running || break
    sleep 0.1
done
[ ! -e "$install_unix" ] || fail "the install folder is still there: $(ls -A "$install_unix" | tr '\n' ' ')"
! temporary_uninstaller_running || fail "the uninstaller did not finish within 30 s"

export_registry removed
check_registry removed || fail "the registry holds more of Tessary than the modules keep"
run_client removed "${preview_flag[@]}" || fail "classes can still be created after the uninstall"
echo "installer round trip: all passed"
