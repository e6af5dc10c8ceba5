# Sourced by the scripts in this folder: their usage text and their quiet build steps.
tessary_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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
# from the top of the tree, where CMake finds CMakePresets.json, with its output in the build log
# and nothing on the terminal. When it fails, prints the step,
# the last 40 lines of the log and the log's path on standard error, and exits with the step's
# status: the compiler's or CMake's own error is the last thing on the screen. Ninja's progress
# lines ("[12/80] Building CXX object ...") are left out of those 40: the steps that were still
# running when one failed would push its error off them.
tessary_quietly() {
  local status=0
  printf '$ %s\n' "$*" >>"$tessary_log"
  (cd "$tessary_root" && "$@") >>"$tessary_log" 2>&1 </dev/null || status=$?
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

# Each build tree is defined once, by a configure preset of CMakePresets.json (its generator,
# toolchain and cache variables; its tree build/PRESET) and a build preset (what is built in it).

# Configures the tree of the configure preset PRESET quietly, or with DIR the same settings in the
# tree DIR instead.
#   tessary_configure PRESET [DIR]
tessary_configure() {
  local tree=()
  [ -z "${2:-}" ] || tree=(-B "$2")
  tessary_quietly cmake --preset "$1" "${tree[@]}"
}

# Builds quietly what the build preset PRESET builds (its targets, else everything) in its
# configure preset's tree, or with DIR in the tree DIR, configured by tessary_configure with that
# configure preset and DIR. ARGUMENT... go to cmake --build (-j N).
#   tessary_build PRESET [DIR [ARGUMENT...]]
tessary_build() {
  local preset=$1 dir=${2:-}
  shift $(($# < 2 ? $# : 2))
  if [ -z "$dir" ]; then
    tessary_quietly cmake --build --preset "$preset" "$@"
    return
  fi
  local targets
  mapfile -t targets < <(tessary_preset_targets "$preset")
  [ ${#targets[@]} -eq 0 ] || targets=(--target "${targets[@]}")
  tessary_quietly cmake --build "$dir" "${targets[@]}" "$@"
}

# The targets of the build preset PRESET, one a line; none when it builds everything.
tessary_preset_targets() {
  python3 - "$tessary_root/CMakePresets.json" "$1" <<'PYTHON'
import json, sys
presets = {preset["name"]: preset for preset in json.load(open(sys.argv[1]))["buildPresets"]}
for target in presets[sys.argv[2]].get("targets", []):
    print(target)
PYTHON
}

# The house style's formatter: clang-format 15 (Debian's clang-format-15), whose InsertBraces the
# one .clang-format uses; other versions format some constructs differently.
tessary_clang_format=clang-format-15

# Every C++ source the one .clang-format covers, NUL-separated: the tracked .cpp and .h files, or
# in a copy of the tree without git, every such file outside build/.
tessary_cxx_sources() {
  if git -C "$tessary_root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$tessary_root" ls-files -z -- '*.cpp' '*.h'
  else
    (cd "$tessary_root" && find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
  fi
}
