# Sourced by every script that calls Wine, so that no call goes without the prefix settings.
tessary_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Debian's 64-bit loader has no preloader to keep the shared user data's address (0x7ffe0000)
# free. The loader lies at 0x7d000000, and Linux starts a 64-bit program's heap anywhere in the
# GiB above its image: about one start in two thousand, the heap is where Wine then maps that
# page, and the program ends at once with exit status 1 ("failed to map the shared user data",
# silent under WINEDEBUG=-all). A program run through tessary_fixed_layout, and every program it
# starts, has no address-space randomisation: the heap follows the loader's image. Empty where
# the personality cannot be set.
tessary_fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  tessary_fixed_layout=(setarch "$(uname -m)" -R)
fi
# TESSARY_WINEARCH chooses the architecture: win32 (the default; prefix TESSARY_WINEPREFIX, else
# build/wine-prefix) or win64 (prefix TESSARY_WINEPREFIX64, else build/wine-prefix64). A 64-bit
# prefix runs both kinds of program; its C:\windows\syswow64 holds the 32-bit system programs.
# tessary_wine runs a program with the loader of the architecture: a system program named
# without a path (regsvr32, cscript, reg) is the one of that architecture.
case ${TESSARY_WINEARCH:=win32} in
  win32)
    export WINEARCH=win32
    export WINEPREFIX=${TESSARY_WINEPREFIX:-$tessary_root/build/wine-prefix}
    tessary_wine_loader=(wine)
    ;;
  win64)
    export WINEARCH=win64
    export WINEPREFIX=${TESSARY_WINEPREFIX64:-$tessary_root/build/wine-prefix64}
    # Debian's wine command starts the 32-bit program of a name that has both.
    tessary_wine_loader=("${tessary_fixed_layout[@]}" /usr/lib/wine/wine64)
    ;;
  *)
    echo "wine-env.sh: TESSARY_WINEARCH is '$TESSARY_WINEARCH', not win32 or win64" >&2
    return 2 2>/dev/null || exit 2
    ;;
esac
export TESSARY_WINEARCH
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

tessary_wine() {
  "${tessary_wine_loader[@]}" "$@"
}

# Creates the prefix once; concurrent callers wait for the first one.
tessary_wine_prefix_ready() {
  [ -f "$WINEPREFIX/.tessary-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.tessary-ready" ]; then
      rm -rf "$WINEPREFIX"
      tessary_wine wineboot -i >/dev/null 2>&1
      tessary_wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      # Wine presents itself as Windows 7; the shell handlers' tests run as on Windows 10 (the
      # preview pane follows the app mode there, from build 17763 on).
      tessary_wine reg add 'HKCU\Software\Wine\AppDefaults\kelshell_tests.exe' /v Version /d win10 \
        /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.tessary-ready"
      # A still copy for tests that need a prefix of their own: the live prefix changes
      # under a copy while other programs run in it.
      rm -rf "$WINEPREFIX.template"
      cp -a "$WINEPREFIX" "$WINEPREFIX.template"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Makes DEST a fresh prefix of its own, copied from the still copy of the shared one.
tessary_wine_prefix_copy() {
  tessary_wine_prefix_ready
  rm -rf "$1"
  (
    flock -s 9  # until the still copy is complete
    if [ -d "$WINEPREFIX.template" ]; then
      cp -a "$WINEPREFIX.template" "$1"
    else
      cp -a "$WINEPREFIX" "$1"  # a prefix made before still copies were kept
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Starts a persistent wineserver for the prefix, so that each program need not start one, and
# the prefix's background services with it. The services are started here, with no terminal
# or pipe of the caller's, because they inherit the standard handles of the program that
# starts them and would hold a test runner's output pipe open long after the test ended.
tessary_wineserver_start() {
  tessary_wine_prefix_ready
  wineserver -p
  tessary_wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

tessary_wineserver_stop() {
  wineserver -k 2>/dev/null || true
}

# Runs the Windows program PROGRAM with ARGUMENT... in the prefix and returns its exit code.
# NSIS reads /D= only unquoted and last, while wine quotes (and escapes) every argument that holds
# a space or a quote: the command line reaches cmd in a variable, as written, and cmd runs it.
tessary_run_through_cmd() {
  local program=$1
  shift
  TESSARY_COMMAND="\"$(winepath -w "$program")\" $*" wine cmd /c '%TESSARY_COMMAND%' </dev/null
}

# For a test that needs a prefix of its own: WORK is emptied, WORK/prefix becomes a fresh copy of
# the shared prefix with a wineserver of its own, and both go when the script exits. Sets
# WINEPREFIX and prefix to it.
tessary_private_prefix() {
  tessary_private_work=$1
  rm -rf "$tessary_private_work"
  mkdir -p "$tessary_private_work"
  tessary_wine_prefix_copy "$tessary_private_work/prefix"
  export WINEPREFIX=$tessary_private_work/prefix
  prefix=$WINEPREFIX
  trap tessary_private_prefix_remove EXIT
  tessary_wineserver_start
}

tessary_private_prefix_remove() {
  tessary_wineserver_stop
  rm -rf "$tessary_private_work"
}
