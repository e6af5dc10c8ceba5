#!/usr/bin/env bash
# Fails when a module imports from a DLL that is not part of Windows, or imports a function not
# in the list of those known to exist on Windows XP (platform/xp_imports.txt). A new import is
# added to that list only after checking that XP's DLL exports it.
#   check_imports.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1 module=$2
allowed="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xp_imports.txt"

# objdump lists each DLL's imports as "<tab>vma<tab> hint  name" lines under "DLL Name:".
imports=$("$objdump" -p "$module" | awk -F'\t' '
    /^\tDLL Name:/ { split($2, words, " "); dll = toupper(words[3]); next }
    /^\tvma:/ { next }
    dll != "" && NF >= 3 { split($3, words, " "); if (words[2] != "") print dll ":" words[2] }
    /^$/ { dll = "" }')
[ -n "$imports" ] || { echo "$module: no imports found" >&2; exit 1; }

status=0
while IFS= read -r entry; do
    if ! grep -qxF "$entry" "$allowed"; then
        echo "$module imports $entry, which is not known to exist on Windows XP" >&2
        status=1
    fi
done <<<"$imports"
exit $status
