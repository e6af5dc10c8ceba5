#!/usr/bin/env bash
# Both architectures side by side in one 64-bit prefix (a copy of the shared one): the x64 and
# the 32-bit kelinfo.dll and probex.dll, each in a folder of its own and registered by the
# regsvr32 of its own architecture, serve the late-bound clients of the cscript of that
# architecture, and both read every property of the same drawings. Each module's class
# registration is in its own registry view and nowhere else, and unregistering one architecture
# leaves the other's class registration in place.
# The ProgID keys (HKCR\kelinfo.KelProps, HKCR\Probex.LxProbex and their versioned names) are
# not redirected: both views share them, as on 64-bit Windows since Windows 7, while CLSID and
# Interface are per view (TypeLib is shared too, with a win32 and a win64 key below each
# version). Both registrations write the same
# ProgID keys, so unregistering either architecture removes them for both: after the x64
# unregistration the 32-bit class is still registered by its class id, but no longer by name.
#   both_architectures_test.sh X64_KELINFO_DLL X64_PROBEX_DLL X86_KELINFO_DLL X86_PROBEX_DLL \
#       DRAWING_WRITER_EXE KELPROPS_JS PROBEX_JS KELPROPS_CLSID PROBEX_CLSID WORK_DIR
# The class ids are written without braces.
set -euo pipefail
x64_kelinfo=$1 x64_probex=$2 x86_kelinfo=$3 x86_probex=$4 writer=$5 kelprops_client=$6
probex_client=$7 kelprops_class=$8 probex_class=$9 work=${10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESSARY_WINEARCH=win64
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"

fail() {
    echo "both_architectures_test: $*" >&2
    exit 1
}

# Each architecture's programs: the 64-bit ones by name, the 32-bit ones from syswow64.
x64_regsvr32=(tessary_wine regsvr32)
x86_regsvr32=(tessary_wine 'C:\windows\syswow64\regsvr32.exe')
x64_cscript=(tessary_wine cscript)
x86_cscript=(tessary_wine 'C:\windows\syswow64\cscript.exe')

x64_install='C:\Program Files\Tessary'
x86_install='C:\Program Files (x86)\Tessary'
mkdir -p "$prefix/drive_c/Program Files/Tessary" "$prefix/drive_c/Program Files (x86)/Tessary"
cp "$x64_kelinfo" "$prefix/drive_c/Program Files/Tessary/kelinfo.dll"
cp "$x64_probex" "$prefix/drive_c/Program Files/Tessary/probex.dll"
cp "$x86_kelinfo" "$prefix/drive_c/Program Files (x86)/Tessary/kelinfo.dll"
cp "$x86_probex" "$prefix/drive_c/Program Files (x86)/Tessary/probex.dll"
mkdir -p "$prefix/drive_c/drawings"
cp "$kelprops_client" "$prefix/drive_c/kelprops_client.js"
cp "$probex_client" "$prefix/drive_c/probex_client.js"
tessary_wine "$writer" 'C:\drawings' </dev/null || fail "the test drawings could not be written"

# ARCH (x64 or x86) ACTION (register or unregister): both modules of that architecture.
registration() {
    local arch=$1 action=$2 install module status
    local -n regsvr32=${arch}_regsvr32
    install=${arch}_install
    local flags=(/s)
    [ "$action" = register ] || flags=(/u /s)
    for module in kelinfo.dll probex.dll; do
        status=0
        "${regsvr32[@]}" "${flags[@]}" "${!install}\\$module" </dev/null || status=$?
        [ "$status" -eq 0 ] || fail "$arch regsvr32 ${flags[*]} $module exited with $status"
    done
}

# ARCH MODE: both clients in that architecture's cscript, in MODE (registered or unregistered).
clients() {
    local arch=$1 mode=$2 output status
    local -n cscript=${arch}_cscript
    for client in 'C:\kelprops_client.js' 'C:\probex_client.js'; do
        status=0
        output=$("${cscript[@]}" //nologo "$client" "$mode" 'C:\drawings' 2>/dev/null </dev/null) ||
            status=$?
        output=${output//$'\r'/}
        if [ "$status" -ne 0 ] || [ "$(tail -n 1 <<<"$output")" != PASS ]; then
            echo "$output" >&2
            fail "$client in the $arch cscript failed with the modules $mode"
        fi
    done
}

# VIEW (64 or 32) CLASS: the server path that view registers for the class id, or nothing.
# The 64-bit reg reads the 32-bit view of a redirected key (CLSID) with /reg:32; in Wine 8 it
# does not find shared keys (the ProgIDs) that way, which the 32-bit reg and cscript do see.
server() {
    tessary_wine reg query "HKCR\\CLSID\\{$2}\\InprocServer32" /ve "/reg:$1" </dev/null 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p' || true
}

# X64 X86 (each "registered" or "unregistered"): what each view holds for both classes. The
# modules register their short paths, so a view's path is told apart by its folder.
views() {
    local x64=$1 x86=$2 class path64 path32
    for class in "$kelprops_class" "$probex_class"; do
        path64=$(server 64 "$class")
        path32=$(server 32 "$class")
        if [ "$x64" = registered ]; then
            [[ ${path64,,} == *\\kelinfo.dll || ${path64,,} == *\\probex.dll ]] ||
                fail "the 64-bit view names <$path64> for {$class}"
        else
            [ -z "$path64" ] || fail "the 64-bit view still names <$path64> for {$class}"
        fi
        if [ "$x86" = registered ]; then
            [[ ${path32,,} == *\\kelinfo.dll || ${path32,,} == *\\probex.dll ]] ||
                fail "the 32-bit view names <$path32> for {$class}"
        else
            [ -z "$path32" ] || fail "the 32-bit view still names <$path32> for {$class}"
        fi
        if [ -n "$path64" ] && [ -n "$path32" ] && [ "${path64%\\*}" = "${path32%\\*}" ]; then
            fail "both views name the folder ${path64%\\*} for {$class}"
        fi
    done
}

# The 32-bit cscript finds the shared ProgID, but no class behind it in its own view.
registration x64 register
views registered unregistered
clients x64 registered
clients x86 unregistered

registration x86 register
views registered registered
clients x64 registered
clients x86 registered

registration x64 unregister
views unregistered registered
clients x64 unregistered

registration x86 unregister
views unregistered unregistered
clients x64 unregistered
clients x86 unregistered
