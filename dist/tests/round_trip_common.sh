# What the installer's and the Windows Installer package's round trips share, sourced after
# wine-env.sh by both (and by the installer's test on ARM64, for the uninstaller's wait): it
# needs `views` (the registry views of the prefix, 32 and 64), `prefix`, `work` and a `fail` of
# the caller's.

console() { tr -d '\r'; }

# The machine's and the user's Software keys in every view, as $work/NAME-machineVIEW.reg and
# $work/NAME-userVIEW.reg.
export_registry() {
  local view
  for view in "${views[@]}"; do
    wine reg export 'HKLM\Software' "$work/$1-machine$view.reg" "/reg:$view" /y >/dev/null 2>&1 ||
      fail "reg export failed"
    wine reg export 'HKCU\Software' "$work/$1-user$view.reg" "/reg:$view" /y >/dev/null 2>&1 ||
      fail "reg export failed"
  done
}

# The programs of one architecture: in a 64-bit prefix Debian's wine starts the 32-bit program
# of a name that has both (cscript, reg), tessary_wine the 64-bit one.
wine_of_view() {
  if [ "$1" = 64 ]; then
    shift
    tessary_wine "$@"
  else
    shift
    wine "$@"
  fi
}

# The client script C:\installed_client.js under the cscript of VIEW's architecture.
run_client() {
  local view=$1 output status=0
  shift
  output=$(wine_of_view "$view" cscript //nologo 'C:\installed_client.js' "$@" 2>/dev/null) || status=$?
  output=${output//$'\r'/}
  echo "$output"
  [ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = PASS ]
}

run_clients() {
  local view
  for view in "${views[@]}"; do
    run_client "$view" "$@" || return 1
  done
}

# The folder command from HOST, the shell host of VIEW's architecture, on C:\Drawings VIEW: the
# menu it builds and the support files it copies. Prints the folder's Unix path.
run_folder_command() {
  local view=$1 host=$2 folder="C:\\Drawings $1" menu name folder_unix
  folder_unix=$(winepath -u "$folder")
  mkdir -p "$folder_unix"
  menu=$(wine "$host" --invoke Tessary "$folder" | console) || fail "the $view-bit folder command failed: $menu"
  [ "$menu" = 'QueryContextMenu 0x00000001
0 separator
1 "Tessary"
2 separator
InvokeCommand 0x00000000' ] || fail "the $view-bit shell host's menu was: $menu"
  for name in ${TESSARY_SUPPORT_FILES:?}; do
    [ -f "$folder_unix/qzTessary.___files/$name" ] || fail "the $view-bit folder command did not copy $name"
  done
  echo "$folder_unix"
}

# True while a process of this prefix runs a copy of the NSIS uninstaller from the temporary
# folder.
temporary_uninstaller_running() {
  local process
  for process in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$prefix" "$process/environ" 2>/dev/null || continue
    tr '\0' ' ' <"$process/cmdline" 2>/dev/null | grep -q '~nsu' && return 0
  done
  return 1
}

# Waits, at most 30 s, for the NSIS uninstaller UNINSTALLER (a Unix path) that has just exited:
# it copied itself to the temporary folder, started that copy and exited at once. The copy
# removes UNINSTALLER before the folders and the uninstall entry, so it runs until both it is
# gone and the copy has ended. Calls fail when it does not end in time.
wait_for_uninstaller() {
  for _ in $(seq 300); do
    [ -e "$1" ] || temporary_uninstaller_running || return 0
    sleep 0.1
  done
  fail "the uninstaller did not finish within 30 s"
}
