#!/usr/bin/env bash
# A folder of drawings made into a drawing folder, end to end, in a Wine prefix of its own of the
# tree's architecture: the distribution folder installed under a long path with spaces and
# registered with the regsvr32 of that architecture;
# the folder handler loaded and driven as the shell does (one folder offers "Tessary", two do
# not); the folder's files and attributes afterwards; the web view's own script reading every
# drawing through kelinfo.KelProps under cscript; KelPreview drawing the previews in a real
# container; and regsvr32 /u taking the product away again.
#   drawing_folder_test.sh DIST_DIR SAMPLES_EXE SHELL_EXE PREVIEW_EXE SHOW_FOLDER_JS PYTHON WORK_DIR
# The install set's names come from the build: TESSARY_SUPPORT_FILES and
# TESSARY_FOLDER_SETTINGS_FILE; kelinfo's library id: TESSARY_KELINFO_LIBID.
set -euo pipefail
dist=$1 samples=$2 shell=$3 preview=$4 show_folder=$5 python=$6 work=$7
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh"

tessary_private_prefix "$work"

fail() {
    echo "drawing_folder_test: $*" >&2
    exit 1
}
console() { tr -d '\r'; }

install='C:\Program Files\Tessary Drawing Folder Test'
mkdir -p "$(winepath -u "$install")"
cp "$dist"/* "$(winepath -u "$install")/"
tessary_wine regsvr32 /s "$install\\TessaryMenu.dll" || fail "regsvr32 exited with $?"

folder='C:\Kel drawings\Plans'
other='C:\Kel drawings\Other plans'
folder_unix=$(winepath -u "$folder")
mkdir -p "$(winepath -u "$other")"
wine "$samples" "$folder" >/dev/null || fail "the sample drawings could not be written"
mapfile -t names < <(cd "$folder_unix" && ls)
[ ${#names[@]} -ge 5 ] || fail "too few sample drawings: ${names[*]}"

# Two folders: the handler adds nothing. One: exactly separator, "Tessary", separator.
menu=$(wine "$shell" "$folder" "$other" | console) || fail "the handler failed on two folders"
[ "$menu" = "QueryContextMenu 0x00000000" ] || fail "two folders gave: $menu"
menu=$(wine "$shell" --invoke Tessary "$folder" | console) || fail "the command failed: $menu"
expected_menu='QueryContextMenu 0x00000001
0 separator
1 "Tessary"
2 separator
InvokeCommand 0x00000000'
[ "$menu" = "$expected_menu" ] || fail "the menu was: $menu"

# The folder's files: the eleven support files in the hidden support folder and desktop.ini,
# each hidden; the drawings untouched. (Wine reports the archive bit on any file and keeps no
# read-only bit on directories, so those two are not looked at here.)
support="$folder_unix/qzTessary.___files"
for name in ${TESSARY_SUPPORT_FILES:?}; do
    cmp -s "$dist/$name" "$support/$name" || fail "$name is not the install set's copy"
done
settings=${TESSARY_FOLDER_SETTINGS_FILE:?}
cmp -s "$dist/$settings" "$folder_unix/desktop.ini" || fail "desktop.ini is not $settings"
attributes=$(cd "$folder_unix" && wine attrib /s '*' | console)
hidden=$(grep -c '^A   H  ' <<<"$attributes" || true)
[ "$hidden" -eq 12 ] || fail "expected 12 hidden files, got $hidden: $attributes"
wine attrib "$folder\\qzTessary.___files" | console | grep -q '^    H  ' \
    || fail "the support folder is not hidden"

# The web view's own script, as copied into the folder, on every drawing.
shown=$(tessary_wine cscript //nologo "$(winepath -w "$show_folder")" "$folder\\qzTessary.___files\\vorn.js" "$folder" \
        "${names[@]}" | console) || fail "the folder script failed: $shown"
for expected in 'office-plan.kel' '  Title: Office floor plan' '  Revision number: 14' \
                '  Custom 6: Scale 1:50' '  Editing time: 78 hours' \
                '  Created: 1 April 2003, 19:11' '  Last updated: 11 May 2024, 09:00' \
                'preview-only.kel' '  (no drawing properties)'; do
    grep -qxF -- "$expected" <<<"$shown" || fail "the folder script did not show '$expected': $shown"
done

# Previews drawn by KelPreview in a real container: a picture for every drawing; those that
# carry a preview are not blank, the others are.
pictures=$work/pictures
mkdir -p "$pictures"
drawings=()
for name in "${names[@]}"; do
    drawings+=("$folder\\$name")
done
wine "$preview" "$(winepath -w "$pictures")" "${drawings[@]}" >/dev/null || fail "previews failed"
"$python" - "$pictures" <<'PYTHON' || fail "the previews are not as expected"
import pathlib, sys, zlib

def colours(path):
    data = path.read_bytes()
    at = data.index(b"IDAT")
    size = int.from_bytes(data[at - 4:at], "big")
    raw = zlib.decompress(data[at + 4:at + 4 + size])
    width = int.from_bytes(data[16:20], "big")
    rows = [raw[r * (3 * width + 1) + 1:(r + 1) * (3 * width + 1)] for r in range(len(raw) // (3 * width + 1))]
    return {bytes(row[i:i + 3]) for row in rows for i in range(0, len(row), 3)}

folder = pathlib.Path(sys.argv[1])
with_preview = {"office-plan.kel", "japanese-932.kel", "preview-only.kel"}
for picture in sorted(folder.glob("*.png")):
    name = picture.name[:-4]
    painted = colours(picture) != {b"\xff\xff\xff"}
    if painted != (name in with_preview):
        sys.exit(f"{name}: {'painted' if painted else 'blank'}")
if len(list(folder.glob("*.png"))) < len(with_preview):
    sys.exit("pictures missing")
PYTHON

tessary_wine regsvr32 /u /s "$install\\TessaryMenu.dll" || fail "regsvr32 /u exited with $?"
for key in 'HKCR\kelinfo.KelProps' 'HKCR\kelinfo.KelPreview' 'HKCR\Probex.LxProbex' \
           'HKCR\TessaryMenu.Tessary_Menu' 'HKCR\Directory\Shellex\ContextMenuHandlers\Tessary_Menu'; do
    if tessary_wine reg query "$key" >/dev/null 2>&1; then
        fail "$key is still registered"
    fi
done
# kelinfo's unregistration leaves its type library registered (the installer's uninstaller
# removes it).
tessary_wine reg query "HKCR\\TypeLib\\{${TESSARY_KELINFO_LIBID:?}}\\1.0\\0\\$TESSARY_WINEARCH" >/dev/null 2>&1 ||
    fail "kelinfo's type library is no longer registered after regsvr32 /u"
menu=$(wine "$shell" "$folder" 2>&1 | console) && fail "the handler is still loadable: $menu"
echo "drawing folder: ${#names[@]} drawings shown, previews drawn, product removed"
