#!/usr/bin/env bash
# Fails when the module imports a function that opens a file or a stream by name. The shell's
# handlers read only the stream the shell hands them, which it opened without locking the file;
# a handler that opened the drawing itself could keep a writer out.
#   opens_no_file.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1 module=$2

imports=$("$objdump" -p "$module")
grep -q 'DLL Name:' <<<"$imports" || { echo "$module: no imports found" >&2; exit 1; }

# Kernel32's and ntdll's ways to a file handle by name, the C runtime's (by descriptor or FILE),
# and the shell's and OLE's streams and storages on a file.
opening='(CreateFile(A|W|2|TransactedA|TransactedW)|ReOpenFile|OpenFile|OpenFileById|_lopen|_lcreat'
opening+='|(Nt|Zw)(Create|Open)File|_w?s?open(_s)?|_w?fs?open|_w?fopen(_s)?|fopen(_s)?|_?w?freopen(_s)?'
opening+='|_wpopen|_popen|SHCreateStreamOnFile(A|W|Ex)?|StgOpenStorage(Ex)?|StgCreateDocfile'
opening+='|StgCreateStorageEx|OpenStorage|CreateStreamOnFile)'
# objdump lists each imported function as a "<tab>vma<tab> hint  name" line.
found=$(grep -E "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+${opening}\$" <<<"$imports" || true)
if [ -n "$found" ]; then
    echo "$module imports what opens a file by name:" >&2
    echo "$found" >&2
    exit 1
fi
