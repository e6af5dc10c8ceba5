#!/usr/bin/env bash
# kelread.exe as a Command Prompt user sees it, under Wine: in a console (Wine's own, on a
# pseudo-terminal from script(1), code page 437) the drawings' texts and the messages on standard
# error show as characters; into a pipe or a file they stay UTF-8 bytes. A text cut inside a
# UTF-8 sequence between two writes arrives whole both ways.
#   console_test.sh KELREAD_EXE MAKE_SAMPLES_EXE WRITE_IN_PIECES_EXE WORK_DIR
# The architecture (and so the prefix) comes from TESSARY_WINEARCH.
set -euo pipefail
kelread=$1 make_samples=$2 write_in_pieces=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/wine-env.sh"
tessary_wine_prefix_ready

fail() {
    echo "console_test: $*" >&2
    exit 1
}
command -v script >/dev/null || fail "script(1) is missing (package bsdutils)"

rm -rf "$work"
mkdir -p "$work/samples"
tessary_wine "$make_samples" "Z:$work/samples" >/dev/null || fail "make-samples failed"
office="Z:$work/samples/office-plan.kel"
cyrillic="Z:$work/samples/cyrillic-1251.kel"
missing="Z:$work/samples/отсутствует.kel"

# Runs a Windows program in a console and prints what the terminal received, without the
# console's cursor and erase sequences and carriage returns. Wide columns: Wine's console wraps
# its lines at the terminal's width. The program's exit status is this function's.
in_console() {
    local command
    command=$(printf '%q ' "${tessary_wine_loader[@]}" "$@")
    script -qec "stty cols 4000 rows 50; $command" /dev/null </dev/null >"$work/console.raw"
    local status=$?
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.raw" | tr -d '\r'
    return $status
}

# A missing drawing: its line, and its message on standard error, name it in Cyrillic.
status=0
in_console "$kelread" "$office" "$cyrillic" "$missing" >"$work/console.txt" || status=$?
[ "$status" -eq 1 ] || fail "kelread in a console exited $status: $(cat "$work/console.txt")"
for expected in '"Author":"Renée Façon"' '"LastSavedBy":"R. Façon"' '"Title":"План этажа"' \
    '"Author":"Иванов"' "{\"path\":\"$missing\",\"error\":\"not found\"}"; do
    grep -qF -- "$expected" "$work/console.txt" ||
        fail "the console does not show $expected: $(cat "$work/console.txt")"
done
grep -q "^kelread: .*отсутствует\.kel" "$work/console.txt" ||
    fail "the console does not show the message: $(cat "$work/console.txt")"

# The same run into a pipe (standard output) and a file (standard error): UTF-8, "\n" line ends.
status=0
tessary_wine "$kelread" "$office" "$cyrillic" "$missing" 2>"$work/pipe.err" | cat >"$work/pipe.out" ||
    status=$?
[ "$status" -eq 1 ] || fail "kelread into a pipe exited $status: $(cat "$work/pipe.err")"
[ "$(wc -l <"$work/pipe.out")" -eq 3 ] || fail "three lines expected in the pipe: $(cat "$work/pipe.out")"
! grep -q $'\r' "$work/pipe.out" || fail "carriage returns in the pipe"
for expected in $'"Author":"Ren\xc3\xa9e Fa\xc3\xa7on"' \
    $'"Title":"\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd \xd1\x8d\xd1\x82\xd0\xb0\xd0\xb6\xd0\xb0"'; do
    grep -qF -- "$expected" "$work/pipe.out" || fail "the pipe lacks $expected: $(cat "$work/pipe.out")"
done
grep -qF $'\xd0\xbe\xd1\x82\xd1\x81\xd1\x83\xd1\x82\xd1\x81\xd1\x82\xd0\xb2\xd1\x83\xd0\xb5\xd1\x82.kel' \
    "$work/pipe.err" || fail "standard error in a file is not UTF-8: $(cat "$work/pipe.err")"

# Sequences cut between writes, on both streams.
expected_out=$'Ren\xc3\xa9e Fa\xc3\xa7on\n\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd\n\xe8\xa8\xad\xe8\xa8\x88\n'
expected_err=$'\xd1\x8d\xd1\x82\xd0\xb0\xd0\xb6\xd0\xb0\n'
in_console "$write_in_pieces" >"$work/pieces.txt" || fail "write_in_pieces failed in a console"
[ "$(cat "$work/pieces.txt")" = "$(printf '%s%s' "$expected_out" "$expected_err")" ] ||
    fail "pieces in a console: $(od -c "$work/pieces.txt")"
tessary_wine "$write_in_pieces" 2>"$work/pieces.err" | cat >"$work/pieces.out" ||
    fail "write_in_pieces failed into a pipe"
cmp -s "$work/pieces.out" <(printf '%s' "$expected_out") ||
    fail "pieces in a pipe: $(od -c "$work/pieces.out")"
cmp -s "$work/pieces.err" <(printf '%s' "$expected_err") ||
    fail "pieces in a file: $(od -c "$work/pieces.err")"
echo "console_test: passed"
