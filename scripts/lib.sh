# Sourced by the scripts in this folder: their usage text and their quiet build steps.

# Prints the calling script's usage: the comment block under its first line, without the "# ".
tessary_usage() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "${BASH_SOURCE[-1]}"
}

# For -h and --help: the usage on standard output, and success.
tessary_help() {
  tessary_usage
  exit 0
}

# For an argument the script does not know: MESSAGE and the usage on standard error, and exit 2.
tessary_usage_error() {
  echo "$(basename "${BASH_SOURCE[-1]}"): $1" >&2
  tessary_usage >&2
  exit 2
}

# Makes LOG the build log of this run, emptied. The build steps below append to it.
tessary_build_log() {
  tessary_log=$1
  mkdir -p "$(dirname "$tessary_log")"
  : >"$tessary_log"
}

# Runs one build step (cmake configure or build; use `env VAR=value cmake ...` for a variable)
# with its output in the build log and nothing on the terminal. When it fails, prints the step,
# the last 40 lines of the log and the log's path on standard error, and exits with the step's
# status: the compiler's or CMake's own error is the last thing on the screen. Ninja's progress
# lines ("[12/80] Building CXX object ...") are left out of those 40: the steps that were still
# running when one failed would push its error off them.
tessary_quietly() {
  local status=0
  printf '$ %s\n' "$*" >>"$tessary_log"
  "$@" >>"$tessary_log" 2>&1 </dev/null || status=$?
  [ "$status" -eq 0 ] && return 0
  {
    echo "$(basename "${BASH_SOURCE[-1]}"): this step failed with exit status $status:"
    echo "  $*"
    echo "---- the last 40 lines of $tessary_log (without ninja's progress lines):"
    grep -a -v -E '^\[[0-9]+/[0-9]+\] ' "$tessary_log" | tail -n 40
    echo "---- the whole output is in $tessary_log"
  } >&2
  exit "$status"
}
