#!/usr/bin/env bash
# The installer's round trip in a Wine prefix of its own (a copy of the shared one of ARCH, win32
# or win64): installers whose registration fails must leave the machine as it was; then
# `setup.exe /S`, what each registry view holds, the product usable from the script host and the
# shell host of each architecture, `setup.exe /S` again (an upgrade in place), into another folder
# (the earlier install removed first), `uninstall.exe /S`, and every registry view compared with
# its state before the install. Then the install for the current user alone, run without
# administrator rights and, as an administrator, with /CurrentUser: the user's registry against
# the machine's install, the folder command from the user's classes, and its uninstaller leaving
# the user's hive and the machine's as they were.
#   installer_round_trip.sh ARCH SETUP_EXE UNREGISTRABLE_X86_SETUP UNREGISTRABLE_X64_SETUP
#       USER_ACCOUNT_SETUP HELPER_EXE SHELL_HOST SHELL_HOST_X64 CLIENT_JS REGISTRY_CHECK_PY
#       EXPECTED_JSON PYTHON WORK_DIR EXPECT_PREVIEW VERSION_BLOCKS_PY VERSION_JSON
#       UNINSTALLER_DESCRIPTION
# The install set's names come from the build: TESSARY_SUPPORT_FILES and
# TESSARY_FOLDER_SETTINGS_FILE.
set -euo pipefail
arch=$1 setup=$2 unregistrable_x86=$3 unregistrable_x64=$4 user_account_setup=$5 helper=$6
shell_host=$7 shell_host_x64=$8 client=$9 registry_check=${10} expected=${11} python=${12}
work=${13} expect_preview=${14} version_blocks=${15} version_json=${16}
uninstaller_description=${17}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export TESSARY_WINEARCH=$arch
source "$here/../../scripts/wine-env.sh"
source "$here/round_trip_common.sh"
tessary_private_prefix "$work"

# Views are the registry's 32-bit and 64-bit halves; a 32-bit system has only the first.
# On 64-bit Windows the installer puts each architecture's modules in its own Program Files.
if [ "$arch" = win64 ]; then
  views=(32 64)
  program_files='C:\Program Files' program_files_x86='C:\Program Files (x86)'
else
  views=(32)
  program_files='C:\Program Files' program_files_x86=
fi
cp "$client" "$prefix/drive_c/installed_client.js"
preview_flag=()
[ "$expect_preview" = true ] && preview_flag=(preview)
fail() {
  echo "installer_round_trip ($arch): $*" >&2
  exit 1
}

check_unregistered() {
  local mode=$1 view
  for view in "${views[@]}"; do
    "$python" "$registry_check" "$mode" "$expected" "$work/before-machine$view.reg" \
      "$work/$2-machine$view.reg" || return 1
    "$python" "$registry_check" unchanged "$expected" "$work/before-user$view.reg" \
      "$work/$2-user$view.reg" || return 1
  done
}

# The folder of the modules of VIEW's architecture for an install into Program Files\NAME.
module_folder() {
  if [ "$1" = 32 ] && [ -n "$program_files_x86" ]; then
    echo "$program_files_x86\\$2"
  else
    echo "$program_files\\$2"
  fi
}

check_files() {
  local view folder name
  for view in "${views[@]}"; do
    folder=$(winepath -u "$(module_folder "$view" "$1")")
    for name in TessaryMenu.dll probex.dll kelinfo.dll kelshell.dll kelread.exe tessary.ico kelshell.propdesc Tessary.htt Tessaryxx.ini tessary1.cab README.txt; do
      [ -f "$folder/$name" ] || fail "$name was not installed in $folder"
    done
  done
  [ -f "$(winepath -u "$program_files\\$1")/uninstall.exe" ] || fail "no uninstaller in $program_files\\$1"
  if [ "$arch" = win64 ]; then
    # The folder of each view holds the modules of its architecture (PE machine 0x8664 or 0x14c).
    "$python" - "$(winepath -u "$(module_folder 64 "$1")")" "$(winepath -u "$(module_folder 32 "$1")")" <<'PYTHON' ||
import pathlib, struct, sys
for folder, machine in ((sys.argv[1], 0x8664), (sys.argv[2], 0x14C)):
    for name in ("TessaryMenu.dll", "probex.dll", "kelinfo.dll", "kelshell.dll"):
        data = (pathlib.Path(folder) / name).read_bytes()
        at = struct.unpack_from("<I", data, 0x3C)[0]
        if struct.unpack_from("<H", data, at + 4)[0] != machine:
            sys.exit(f"{folder}/{name} is not for machine {machine:#x}")
PYTHON
      fail "an install folder holds modules of the other architecture"
  fi
}

check_gone() {
  local view folder
  for view in "${views[@]}"; do
    folder=$(winepath -u "$(module_folder "$view" "$1")")
    [ ! -e "$folder" ] || fail "$folder is still there: $(ls -A "$folder" | tr '\n' ' ')"
  done
}

# Every view's registration after an install into Program Files\NAME: the classes of VIEW's
# architecture by the short paths of its folder's modules, its type libraries, the shell's keys
# (the folder menu's and kelshell.dll's handlers of .kel files); the uninstaller entry (in the
# 32-bit view, where the installer, a 32-bit program, writes it) names both folders and their
# size.
check_installed() {
  local name=$1 mode=$2 view folder platform short_paths dll path entry=()
  for view in "${views[@]}"; do
    folder=$(module_folder "$view" "$name")
    short_paths=()
    for dll in TessaryMenu.dll probex.dll kelinfo.dll kelshell.dll; do
      path=$(wine "$helper" short "$folder\\$dll" 2>/dev/null) || fail "no short path for $folder\\$dll"
      short_paths+=("$dll=${path//$'\r'/}")
    done
    # The first install's short paths, to which the install for the current user is compared.
    [ "$mode" = installed ] && machine_short_paths[$view]="${short_paths[*]}"
    platform=win$view
    entry=()
    if [ "$view" = 32 ]; then
      entry=(--entry "$program_files\\$name")
      [ "$arch" = win64 ] && entry+=(--entry-x86 "$(module_folder 32 "$name")")
      entry+=(--size-kib "$(installed_kib "$name")")
    fi
    "$python" "$registry_check" installed "$expected" "$work/before-machine$view.reg" \
      "$work/$mode-machine$view.reg" --platform "$platform" "${entry[@]}" "${short_paths[@]}" ||
      fail "the $view-bit view's registration after the install into $name is not as expected"
  done
}

installed_kib() {
  local folders=("$(winepath -u "$program_files\\$1")")
  [ "$arch" = win64 ] && folders+=("$(winepath -u "$(module_folder 32 "$1")")")
  find "${folders[@]}" -type f -printf '%s\n' | awk '{ total += $1 } END { print int(total / 1024) }'
}

declare -A machine_short_paths

# The folder command from the shell host of VIEW's architecture, which loads that architecture's
# TessaryMenu.dll: exactly separator, "Tessary", separator, and the folder prepared from the
# install set beside that module.
check_folder_command() {
  local view=$1 folder_unix
  folder_unix=$(run_folder_command "$@")
  cmp -s "$(winepath -u "$(module_folder "$view" Tessary)")/${TESSARY_FOLDER_SETTINGS_FILE:?}" \
    "$folder_unix/desktop.ini" || fail "the $view-bit folder command's desktop.ini is not the install set's"
}

# Runs PROGRAM ARGUMENT... and expects exit code WANT.
expect_exit() {
  local want=$1 program=$2 status=0
  shift 2
  tessary_run_through_cmd "$program" "$@" || status=$?
  [ "$status" -eq "$want" ] || fail "$(basename "$program") $* exited with $status, not $want"
}

# Nothing of the product is there yet. The first cscript run also registers Windows Script
# Host's own type library, which must not count as the installer's.
run_clients removed "${preview_flag[@]}" || fail "a class of the product exists before the install"
export_registry before

# Exit code 3: registration failed, and what was registered, of either architecture, was undone.
unregistrable=("$unregistrable_x86")
[ "$arch" = win64 ] && unregistrable+=("$unregistrable_x64")
for broken in "${unregistrable[@]}"; do
  expect_exit 3 "$broken" /S
  check_gone Tessary
  export_registry failed
  check_unregistered removed failed || fail "$(basename "$broken") left registry entries"
done

expect_exit 0 "$setup" /S
check_files Tessary
# The uninstaller, written by the installer, carries its own version block.
"$python" "$version_blocks" "$version_json" \
  "$(winepath -u "$program_files\\Tessary")/uninstall.exe=$uninstaller_description" ||
  fail "the uninstaller's version block is not as expected"
wine "$helper" drawing 'C:\installed deck.kel' || fail "the test drawing could not be written"
export_registry installed
check_installed Tessary installed
run_clients installed 'C:\installed deck.kel' "${preview_flag[@]}" || fail "the installed product does not work"
check_folder_command 32 "$shell_host"
[ "$arch" = win64 ] && check_folder_command 64 "$shell_host_x64"

# Installing again upgrades in place: the same files, the same registration.
expect_exit 0 "$setup" /S
check_files Tessary
export_registry reinstalled
for view in "${views[@]}"; do
  "$python" "$registry_check" unchanged "$expected" "$work/installed-machine$view.reg" \
    "$work/reinstalled-machine$view.reg" || fail "installing again changed the $view-bit view"
done

# Into another folder: the earlier install goes first, files and uninstaller entry, so that only
# the new one is registered. NSIS reads /D= unquoted and last.
expect_exit 0 "$setup" /S "/D=$program_files\\Tessary Elsewhere"
check_gone Tessary
check_files 'Tessary Elsewhere'
export_registry moved
check_installed 'Tessary Elsewhere' moved
run_clients installed 'C:\installed deck.kel' "${preview_flag[@]}" || fail "the moved product does not work"

# The uninstaller in FOLDER: it copies itself to the temporary folder, starts that copy and exits
# at once.
uninstall_from() {
  local uninstaller
  uninstaller=$(winepath -u "$1")/uninstall.exe
  expect_exit 0 "$uninstaller" /S
  wait_for_uninstaller "$uninstaller"
}
uninstall_from "$program_files\\Tessary Elsewhere"
check_gone 'Tessary Elsewhere'

export_registry removed
check_unregistered removed removed || fail "the registry holds more of Tessary than it did before"
run_clients removed "${preview_flag[@]}" || fail "classes can still be created after the uninstall"

# For the current user alone: into the user's own program folder (FOLDERID_UserProgramFiles),
# the 32-bit modules beside it in "Tessary (x86)" on 64-bit Windows.
user_root="$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | console)\\Programs\\Tessary"
[[ $user_root == ?:\\* ]] || fail "no local application data folder: $user_root"
user_folder() {
  if [ "$1" = 32 ] && [ "$arch" = win64 ]; then echo "$user_root (x86)"; else echo "$user_root"; fi
}
user_folders_unix() {
  local view
  for view in "${views[@]}"; do winepath -u "$(user_folder "$view")"; done
}
check_user_files() {
  local folder name
  while read -r folder; do
    for name in TessaryMenu.dll probex.dll kelinfo.dll kelshell.dll kelread.exe tessary.ico; do
      [ -f "$folder/$name" ] || fail "$name was not installed in $folder for the user"
    done
  done < <(user_folders_unix)
  [ -f "$(winepath -u "$user_root")/uninstall.exe" ] || fail "no uninstaller in $user_root"
}
check_user_gone() {
  local folder
  while read -r folder; do
    [ ! -e "$folder" ] || fail "$folder is still there: $(ls -A "$folder" | tr '\n' ' ')"
  done < <(user_folders_unix)
}
# The user's registry after an install for the user (export MODE), against the machine's first
# install. Wine's registry does not redirect the user's classes for 32-bit programs, as 64-bit
# Windows does (HKCU\Software\Classes\CLSID of the 32-bit view lies below Wow6432Node there): in a
# 64-bit prefix both views show the 32-bit modules' registration, which the installer makes last,
# so it is compared with the machine's 32-bit view.
check_user_installed() {
  local mode=$1 view=32 pairs=() machine_paths=() folders=() pair dll path entry=()
  read -r -a machine_paths <<<"${machine_short_paths[$view]:?}"
  for pair in "${machine_paths[@]}"; do
    dll=${pair%%=*}
    path=$(wine "$helper" short "$(user_folder "$view")\\$dll" 2>/dev/null) ||
      fail "no short path for $dll in the user's folder"
    pairs+=("${pair#*=}=${path//$'\r'/}")
  done
  mapfile -t folders < <(user_folders_unix)
  entry=(--entry "$user_root")
  [ "$arch" = win64 ] && entry+=(--entry-x86 "$(user_folder 32)")
  "$python" "$registry_check" per-user "$expected" "$work/before-machine$view.reg" \
    "$work/installed-machine$view.reg" "$work/removed-user$view.reg" "$work/$mode-user$view.reg" \
    "$work/removed-machine$view.reg" "$work/$mode-machine$view.reg" --platform "win$view" \
    --user-programs "${user_root%\\Tessary}" "${entry[@]}" \
    --size-kib "$(find "${folders[@]}" -type f -printf '%s\n' | awk '{ total += $1 } END { print int(total / 1024) }')" \
    "${pairs[@]}" || fail "the user's registry after the install for the user ($mode) is not as expected"
  for view in "${views[@]}"; do
    [ "$view" = 32 ] ||
      "$python" "$registry_check" type-libraries-only "$expected" "$work/removed-machine$view.reg" \
        "$work/$mode-machine$view.reg" || fail "the install for the user changed the machine's $view-bit view"
  done
}
check_user_removed() {
  local view
  for view in "${views[@]}"; do
    "$python" "$registry_check" removed-per-user "$expected" "$work/removed-user$view.reg" \
      "$work/$1-user$view.reg" "$work/removed-machine$view.reg" "$work/$1-machine$view.reg" ||
      fail "the user's uninstaller left the registry otherwise than it was"
  done
}
# The folder command from the user's classes: the menu and the install set of the user's folder.
check_user_folder_command() {
  local folder_unix
  folder_unix=$(run_folder_command 32-user "$shell_host")
  cmp -s "$(winepath -u "$(user_folder 32)")/${TESSARY_FOLDER_SETTINGS_FILE:?}" "$folder_unix/desktop.ini" ||
    fail "the user's folder command's desktop.ini is not the install set's"
}

# An account without administrator rights gets the install for itself: exit code 0.
expect_exit 0 "$user_account_setup" /S
check_gone Tessary
check_user_files
export_registry user-account
check_user_installed user-account
check_user_folder_command
uninstall_from "$user_root"
check_user_gone
export_registry user-account-removed
check_user_removed user-account-removed

# An administrator asks for it with /CurrentUser: the same install and registration.
expect_exit 0 "$setup" /S /CurrentUser
check_gone Tessary
check_user_files
export_registry current-user
check_user_installed current-user
uninstall_from "$user_root"
check_user_gone
export_registry current-user-removed
check_user_removed current-user-removed
echo "installer round trip ($arch): all passed"
