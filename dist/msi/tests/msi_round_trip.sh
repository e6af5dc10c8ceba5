#!/usr/bin/env bash
# A Windows Installer package's round trip in a Wine prefix of its own (a copy of the shared one of
# ARCH, win32 or win64), against the NSIS installer in the same prefix: the NSIS installer's
# registry is taken and it is removed again; then `msiexec /i PACKAGE /qn`, the files of every
# folder, every registry view equal to the NSIS installer's (uninstall entries and Windows
# Installer's records aside), the product usable from the script host and the shell host of each
# architecture, the later version installed over it (a major upgrade: the first is removed, the
# files and registry are the same), `msiexec /x LATER_PACKAGE /qn`, and nothing of it left: no file, no class, every registry
# view as before. In a 64-bit prefix the 32-bit package refuses to install. Add or Remove
# Programs' entry shows the product's icon and the build's links. Every deferred regsvr32 action
# of the package has its rollback action. Last, FAILING_PACKAGE, built with links of its own and an
# install that fails at its very end when TESSARY_TEST_FAIL=1: installed, its entry shows those
# links; its install failing after the registration leaves no file and no class.
#   msi_round_trip.sh ARCH PACKAGE LATER_PACKAGE FAILING_PACKAGE ICON URL_INFO_ABOUT HELP_LINK
#       FAILING_URL_INFO_ABOUT FAILING_HELP_LINK SETUP_EXE HELPER_EXE SHELL_HOST SHELL_HOST_X64
#       CLIENT_JS COMPARE_PY EXPECTED_JSON PYTHON WORK_DIR EXPECT_PREVIEW [X86_PACKAGE]
# The install set's names come from the build: TESSARY_SUPPORT_FILES and
# TESSARY_FOLDER_SETTINGS_FILE.
set -euo pipefail
arch=$1 package=$2 upgrade=$3 failing=$4 icon=$5 url_info_about=$6 help_link=$7
failing_url_info_about=$8 failing_help_link=$9
shift 9
setup=$1 helper=$2 shell_host=$3 shell_host_x64=$4 client=$5 compare=$6 expected=$7 python=$8
work=$9 expect_preview=${10} x86_package=${11:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESSARY_WINEARCH=$arch
source "$here/../../../scripts/wine-env.sh"
source "$here/../../tests/round_trip_common.sh"
tessary_private_prefix "$work"

# The folder of each view's modules, in the order of the views.
if [ "$arch" = win64 ]; then
  views=(32 64)
  folders=('C:\Program Files (x86)\Tessary' 'C:\Program Files\Tessary')
else
  views=(32)
  folders=('C:\Program Files\Tessary')
fi
cp "$client" "$prefix/drive_c/installed_client.js"
cp "$package" "$prefix/drive_c/tessary.msi"
cp "$upgrade" "$prefix/drive_c/tessary-later.msi"
cp "$failing" "$prefix/drive_c/tessary-failing.msi"
[ -z "$x86_package" ] || cp "$x86_package" "$prefix/drive_c/tessary-x86.msi"
preview_flag=()
[ "$expect_preview" = true ] && preview_flag=(preview)

fail() {
  echo "msi_round_trip ($arch): $*" >&2
  exit 1
}

check_files() {
  local folder name
  for folder in "${folders[@]}"; do
    folder=$(winepath -u "$folder")
    for name in TessaryMenu.dll probex.dll kelinfo.dll kelshell.dll kelread.exe kelshell.propdesc \
                Tessary.htt Tessaryxx.ini tessary1.cab README.txt; do
      [ -f "$folder/$name" ] || fail "$name was not installed in $folder"
    done
  done
}

check_gone() {
  local folder
  for folder in "${folders[@]}"; do
    folder=$(winepath -u "$folder")
    [ ! -e "$folder" ] || fail "$folder is still there: $(ls -A "$folder" | tr '\n' ' ')"
  done
}

msiexec() {
  local status=0
  wine msiexec "$@" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status"
}

run_clients removed "${preview_flag[@]}" || fail "a class of the product exists before the install"
export_registry before

# What the NSIS installer leaves, then the machine as it was.
wine "$setup" /S </dev/null || fail "the NSIS installer failed"
export_registry nsis
nsis_uninstaller="$(winepath -u 'C:\Program Files\Tessary')/uninstall.exe"
wine "$nsis_uninstaller" /S </dev/null || fail "the NSIS uninstaller failed"
wait_for_uninstaller "$nsis_uninstaller"
check_gone

if [ -n "$x86_package" ]; then
  status=$(msiexec /i 'C:\tessary-x86.msi' /qn)
  [ "$status" != 0 ] || fail "the 32-bit package installed on 64-bit Windows"
  check_gone
fi

# msiexec /i PACKAGE /qn (C:\NAME.msi) installs every file, and every view's registry is then the
# NSIS installer's; the exports are kept as NAME-machineVIEW.reg.
install_like_nsis() {
  local status view
  status=$(msiexec /i "C:\\$1.msi" /qn)
  [ "$status" = 0 ] || fail "msiexec /i $1.msi exited with $status"
  check_files
  export_registry "$1"
  for view in "${views[@]}"; do
    "$python" "$compare" same "$work/nsis-machine$view.reg" "$work/$1-machine$view.reg" ||
      fail "the $view-bit view after installing $1.msi differs from the NSIS installer's"
  done
}

# Add or Remove Programs' entry of the package installed last (NAME): its icon and links.
check_entry() {
  "$python" "$compare" entry "$work/$1-machine${views[-1]}.reg" "$prefix/drive_c" "$icon" "$2" "$3" ||
    fail "Add or Remove Programs' entry of $1.msi is not as built"
}

install_like_nsis tessary
check_entry tessary "$url_info_about" "$help_link"
# The package's own rows, the modules' registration scripts read at build time, are each in the
# view of their architecture, naming the modules by their short paths as the registrar does.
msiinfo export "$package" Registry >"$work/Registry.idt" || fail "msiinfo cannot read the Registry table"
for table in CustomAction InstallExecuteSequence; do
  msiinfo export "$package" "$table" >"$work/$table.idt" || fail "msiinfo cannot read the $table table"
done
"$python" "$compare" rollback "$work/CustomAction.idt" "$work/InstallExecuteSequence.idt" ||
  fail "a registration action of the package has no rollback"
for index in "${!views[@]}"; do
  view=${views[$index]} folder=${folders[$index]}
  [ "$view" = 64 ] && table_arch=x64 || table_arch=x86
  short_paths=()
  for dll in TessaryMenu.dll probex.dll kelinfo.dll kelshell.dll; do
    path=$(wine "$helper" short "$folder\\$dll" 2>/dev/null) || fail "no short path for $folder\\$dll"
    short_paths+=("f_${table_arch}_${dll/./_}=${path//$'\r'/}")
  done
  "$python" "$compare" rows "$work/Registry.idt" "$table_arch" "$work/tessary-machine$view.reg" \
    "${short_paths[@]}" || fail "the package's Registry table is not what the $view-bit view holds"
done
wine "$helper" drawing 'C:\installed deck.kel' || fail "the test drawing could not be written"
run_clients installed 'C:\installed deck.kel' "${preview_flag[@]}" || fail "the installed product does not work"
run_folder_command 32 "$shell_host" >/dev/null
[ "$arch" = win64 ] && run_folder_command 64 "$shell_host_x64" >/dev/null

# The later version replaces the first: one product named Tessary in Add or Remove Programs.
install_like_nsis tessary-later
# Add or Remove Programs lists one product more than before the install. The last view's export
# holds both views: a 64-bit prefix's shows the 32-bit view below Wow6432Node.
uninstall_entries() {
  iconv -f UTF-16 -t UTF-8 "$work/$1-machine${views[-1]}.reg" | tr -d '\r' |
    grep -c -E '^\[HKEY_LOCAL_MACHINE\\Software\\(Wow6432Node\\)?Microsoft\\Windows\\CurrentVersion\\Uninstall\\[^\\]+\]$' || true
}
entries=$(($(uninstall_entries tessary-later) - $(uninstall_entries before)))
[ "$entries" = 1 ] || fail "after the upgrade Add or Remove Programs lists $entries products more than before"
run_clients installed 'C:\installed deck.kel' "${preview_flag[@]}" || fail "the upgraded product does not work"

status=$(msiexec /x 'C:\tessary-later.msi' /qn)
[ "$status" = 0 ] || fail "msiexec /x exited with $status"
check_gone
export_registry removed
for view in "${views[@]}"; do
  "$python" "$compare" removed "$expected" "$work/before-machine$view.reg" "$work/removed-machine$view.reg" ||
    fail "the $view-bit view holds more of Tessary than it did before"
done
run_clients removed "${preview_flag[@]}" || fail "classes can still be created after the uninstall"

# The test package, with links of its own: Add or Remove Programs' entry shows them.
install_like_nsis tessary-failing
check_entry tessary-failing "$failing_url_info_about" "$failing_help_link"
status=$(msiexec /x 'C:\tessary-failing.msi' /qn)
[ "$status" = 0 ] || fail "msiexec /x tessary-failing.msi exited with $status"
check_gone

# An install that fails after the registration is rolled back: no file, no class. Wine's msiexec
# schedules the rollback of the file copies once more as it runs them, so that it removes the
# files before the rollback actions (regsvr32 /u) run and these cannot load the modules: Wine
# leaves the modules' type library keys behind, where Windows, running the rollback script in
# reverse, has the modules' own unregistration remove them. The last check of this test, for
# that reason. (Wine cannot roll back an uninstall at all: its rollback of the file removal fails
# and ends the rollback script, so the unregistration's rollback actions are left to Windows.)
status=$(msiexec /i 'C:\tessary-failing.msi' TESSARY_TEST_FAIL=1 /qn)
[ "$status" != 0 ] || fail "the install meant to fail succeeded"
check_gone
run_clients removed "${preview_flag[@]}" || fail "classes can be created after the failed install"
echo "package round trip ($arch): all passed"
