#!/usr/bin/env bash
# Fails when a module imports from a DLL that is not part of Windows, or imports a function not
# in the list of those known to exist on Windows XP of the module's architecture: for a 32-bit
# module platform/xp_imports.txt, for an x64 module that list with the changes of
# platform/xp64_imports.txt (Windows XP x64 Edition). A new import is added to a list only after
# checking that the DLL of that system exports it. With --vista, a module whose floor is Windows
# Vista may also import what platform/vista_imports.txt lists.
#   check_imports.sh OBJDUMP MODULE.dll [--vista]
set -euo pipefail
objdump=$1 module=$2 floor=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The list's entries: lines that are neither blank nor comments.
entries() {
    grep -v -E '^(#|$)' "$1"
}

# objdump -f names the image's format: pei-i386 or pei-x86-64.
case $("$objdump" -f "$module") in
    *pei-x86-64*)
        system="Windows XP x64 Edition"
        allowed=$( (entries "$here/xp_imports.txt" | grep -vxF -f <(entries "$here/xp64_imports.txt" |
                        sed -n 's/^-//p'); entries "$here/xp64_imports.txt" | grep -v '^-') | sort -u)
        ;;
    *pei-i386*)
        system="Windows XP"
        allowed=$(entries "$here/xp_imports.txt")
        ;;
    *)
        echo "$module: neither a 32-bit nor an x64 Windows image" >&2
        exit 1
        ;;
esac

# objdump lists each DLL's imports as "<tab>vma<tab> hint  name" lines under "DLL Name:".
imports=$("$objdump" -p "$module" | awk -F'\t' '
    /^\tDLL Name:/ { split($2, words, " "); dll = toupper(words[3]); next }
    /^\tvma:/ { next }
    dll != "" && NF >= 3 { split($3, words, " "); if (words[2] != "") print dll ":" words[2] }
    /^$/ { dll = "" }')
[ -n "$imports" ] || { echo "$module: no imports found" >&2; exit 1; }

case $floor in
    --vista)
        system="Windows Vista of the same architecture"
        allowed=$( (echo "$allowed"; entries "$here/vista_imports.txt") | sort -u)
        ;;
    "") ;;
    *) echo "check_imports.sh: unknown floor $floor" >&2; exit 2 ;;
esac

status=0
while IFS= read -r entry; do
    if ! grep -qxF "$entry" <<<"$allowed"; then
        echo "$module imports $entry, which is not known to exist on $system" >&2
        status=1
    fi
done <<<"$imports"
exit $status
