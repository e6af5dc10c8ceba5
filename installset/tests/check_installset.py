#!/usr/bin/env python3
"""Checks the staged install set: pictures, pages, script.

Usage:
  check_installset.py files SOURCE_DIR STAGED_DIR   pictures decode, pages parse and agree
  check_installset.py logic SOURCE_DIR              vorn.js's plain logic under node (77: no node)
  check_installset.py fields SOURCE_DIR FIELDS_JSON  vorn.js's rows against the field catalogue

The build gives the install set's lists and the product's version in the environment:
TESSARY_SUPPORT_FILES (names separated by spaces), TESSARY_FOLDER_SETTINGS_FILE and
TESSARY_VERSION_COMMAS (the version as "a,b,c,d", the form the template's codebase takes).
"""

import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys

SKIPPED = 77

# The files the folder installer copies from the install directory.
SUPPORT_FILES = os.environ.get("TESSARY_SUPPORT_FILES", "").split()
FOLDER_SETTINGS_FILE = os.environ.get("TESSARY_FOLDER_SETTINGS_FILE", "")
VERSION_COMMAS = os.environ.get("TESSARY_VERSION_COMMAS", "")
PICTURE_SIZES = {"chk-on.gif": (13, 13), "chk-off.gif": (13, 13), "wvline.gif": (192, 1),
                 "down.gif": (9, 9), "mainback.gif": (8, 480), "right.gif": (9, 9)}
FILE_LIST_CLSID = "clsid:1820FED0-473E-11D0-A96C-00C04FD705A2"
VOID_ELEMENTS = {"area", "base", "br", "col", "hr", "img", "input", "link", "meta", "param"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def lzw_decode(data, min_code_size):
    """An independent GIF LZW decoder: the pixel indices, or None when the stream is broken."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    table = [(i,) for i in range(clear)] + [None, None]
    out = []
    previous = None
    position = 0
    total_bits = len(data) * 8
    while position + width <= total_bits:
        code = 0
        for bit in range(width):
            byte = data[(position + bit) // 8]
            code |= ((byte >> ((position + bit) % 8)) & 1) << bit
        position += width
        if code == clear:
            width = min_code_size + 1
            table = table[:end + 1]
            previous = None
            continue
        if code == end:
            return out
        if code < len(table) and table[code] is not None:
            entry = table[code]
            if previous is not None:
                table.append(previous + (entry[0],))
        elif previous is not None and code == len(table):
            entry = previous + (previous[0],)
            table.append(entry)
        else:
            return None
        out.extend(entry)
        previous = entry
        if len(table) == (1 << width) and width < 12:
            width += 1
    return None


def decode_gif(content):
    """(width, height, pixels, trailer_ok) of a single-image GIF89a, or None."""
    try:
        return decode_gif_blocks(content)
    except (IndexError, struct.error):
        return None


def decode_gif_blocks(content):
    if content[:6] != b"GIF89a":
        return None
    width, height, flags = struct.unpack_from("<HHB", content, 6)
    position = 13
    if flags & 0x80:
        position += 3 * (1 << ((flags & 7) + 1))
    while content[position] == 0x21:  # extensions: skip their sub-blocks
        position += 2
        while content[position]:
            position += content[position] + 1
        position += 1
    if content[position] != 0x2C:
        return None
    image_width, image_height, image_flags = struct.unpack_from("<4xHHB", content, position + 1)
    if (image_width, image_height) != (width, height) or image_flags & 0x80:
        return None
    position += 10
    min_code_size = content[position]
    position += 1
    data = bytearray()
    while content[position]:
        data += content[position + 1:position + 1 + content[position]]
        position += content[position] + 1
    position += 1
    pixels = lzw_decode(bytes(data), min_code_size)
    return width, height, pixels, content[position:] == b"\x3b"


def check_pictures(source_dir, staged_dir):
    sys.path.insert(0, source_dir)
    import make_pictures
    drawn = make_pictures.pictures()
    for name, size in PICTURE_SIZES.items():
        path = os.path.join(staged_dir, name)
        if not check(os.path.isfile(path), "%s: not staged" % name):
            continue
        with open(path, "rb") as f:
            decoded = decode_gif(f.read())
        if not check(decoded is not None, "%s: not a single-image GIF89a" % name):
            continue
        width, height, pixels, trailer_ok = decoded
        check((width, height) == size, "%s: %dx%d, expected %dx%d" % ((name, width, height) + size))
        check(trailer_ok, "%s: no trailer right after the image" % name)
        check(pixels == drawn[name].pixels, "%s: pixels decode differently from the drawing" % name)
    for a, b in (("chk-on.gif", "chk-off.gif"), ("down.gif", "right.gif")):
        check(drawn[a].pixels != drawn[b].pixels, "%s and %s are the same picture" % (a, b))


class Page(html.parser.HTMLParser):
    """Collects ids, OBJECT tags and referenced files, and checks that elements nest."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.problems = []
        self.ids = set()
        self.objects = {}
        self.references = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "object":
            self.objects[attributes.get("id")] = attributes
        for key in ("src", "href", "codebase"):
            if key in attributes and tag != "base":
                self.references.append(attributes[key])
        if tag not in VOID_ELEMENTS:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag in VOID_ELEMENTS:
            return
        if not self.stack or self.stack[-1] != tag:
            self.problems.append("</%s> closes <%s>" % (tag, self.stack[-1] if self.stack else "nothing"))
            return
        self.stack.pop()


def parse_page(path):
    page = Page()
    with open(path, encoding="cp1252") as f:
        page.feed(f.read())
    page.close()
    if page.stack:
        page.problems.append("unclosed: " + ", ".join(page.stack))
    return page


def check_pages(source_dir, staged_dir):
    for name in SUPPORT_FILES:
        check(os.path.isfile(os.path.join(staged_dir, name)) or name == "tessary1.cab",
              "%s: not staged" % name)
    check(os.path.isfile(os.path.join(staged_dir, FOLDER_SETTINGS_FILE)),
          "%s: not staged" % FOLDER_SETTINGS_FILE)

    template = parse_page(os.path.join(staged_dir, "Tessary.htt"))
    help_page = parse_page(os.path.join(staged_dir, "Tessary_Help.htt"))
    for name, page in (("Tessary.htt", template), ("Tessary_Help.htt", help_page)):
        for problem in page.problems:
            failures.append("%s: %s" % (name, problem))

    # The template lives in the folder and reaches its files through the support folder; the
    # help page lives in the support folder itself.
    for reference in template.references:
        local = reference.split("#")[0]
        check(local.startswith("qzTessary.___files/") and local[len("qzTessary.___files/"):] in SUPPORT_FILES,
              "Tessary.htt names %s, which is not a support file" % reference)
    for reference in help_page.references:
        check(reference in SUPPORT_FILES, "Tessary_Help.htt names %s, which is not a support file" % reference)

    file_list = template.objects.get("FileList", {})
    check(file_list.get("classid", "").upper() == FILE_LIST_CLSID.upper(), "FileList: wrong classid")
    preview = template.objects.get("KelPreview", {})
    check(re.fullmatch(r"clsid:[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}", preview.get("classid", "")) is not None,
          "KelPreview: classid %r is not a CLSID" % preview.get("classid"))
    check(preview.get("codebase", "").startswith("qzTessary.___files/tessary1.cab#version=" + VERSION_COMMAS),
          "KelPreview: codebase does not name the cabinet")
    with open(os.path.join(staged_dir, "Tessary.htt"), encoding="cp1252") as f:
        text = f.read()
    check("@KELPREVIEW_CLSID@" not in text, "Tessary.htt: the CLSID placeholder is left")
    check('<base href="%THISDIRPATH%\\">' in text, "Tessary.htt: no base in the folder")
    check('for="FileList" event="SelectionChanged"' in text, "Tessary.htt: selection is not wired")

    # Every element the script looks up exists in the template.
    with open(os.path.join(source_dir, "vorn.js"), encoding="cp1252") as f:
        script = f.read()
    for element_id in re.findall(r'tessary(?:Element|SetText|SetShown)\("([A-Za-z]+)"', script):
        check(element_id in template.ids, "vorn.js uses #%s, which Tessary.htt lacks" % element_id)
    for body, arrow in re.findall(r"tessaryToggleSection\('(\w+)', '(\w+)'\)", text):
        check(body in template.ids and arrow in template.ids, "Tessary.htt toggles a missing element")

    # The shell's script engine of that era knows ES3 only.
    code = re.sub(r"//[^\n]*", "", script)
    for pattern, what in ((r"\blet\s", "let"), (r"\bconst\s", "const"), (r"=>", "arrow function"),
                          (r"`", "template literal"), (r"\.(forEach|map|filter|reduce|some|every)\(", "array extra"),
                          (r"\bclass\s", "class"), (r",\s*[\]}]", "trailing comma"),
                          (r"addEventListener", "addEventListener"), (r"\bJSON\.", "JSON"),
                          (r"\.trim\(\)", "String trim")):
        check(re.search(pattern, code) is None, "vorn.js uses %s, unknown to the shell's JScript" % what)

    with open(os.path.join(staged_dir, FOLDER_SETTINGS_FILE), "rb") as f:
        ini = f.read().decode("ascii")
    check("\r\n" in ini and "\n" not in ini.replace("\r\n", ""), "%s: lines must end in CR LF" % FOLDER_SETTINGS_FILE)
    check("PersistMoniker=file://qzTessary.___files\\Tessary.htt" in ini, "%s: no PersistMoniker" % FOLDER_SETTINGS_FILE)
    check("[ExtShellFolderViews]" in ini, "%s: no [ExtShellFolderViews]" % FOLDER_SETTINGS_FILE)

    cab = os.path.join(staged_dir, "tessary1.cab")
    if os.path.isfile(cab):
        with open(cab, "rb") as f:
            check(f.read(4) == b"MSCF", "tessary1.cab: not a cabinet")
        gcab = shutil.which("gcab")
        if gcab:
            listing = subprocess.run([gcab, "-t", cab], capture_output=True, text=True).stdout.split()
            check(sorted(listing) == ["kelinfo.dll", "kelinfo.inf"], "tessary1.cab holds %s" % listing)


def main(argv):
    if len(argv) >= 3 and argv[1] in ("logic", "fields"):
        node = shutil.which("node")
        if not node:
            print("node not found: the script's %s check is skipped" % argv[1])
            return SKIPPED
        source_dir = argv[2]
        if argv[1] == "fields":
            return subprocess.run([node, os.path.join(source_dir, "tests", "vorn_fields_test_node.js"),
                                   os.path.join(source_dir, "vorn.js"), argv[3]]).returncode
        subprocess.run([node, "--check", os.path.join(source_dir, "vorn.js")], check=True)
        return subprocess.run([node, os.path.join(source_dir, "tests", "vorn_logic_test_node.js"),
                               os.path.join(source_dir, "vorn.js")]).returncode
    if len(argv) != 4 or argv[1] != "files" or not (SUPPORT_FILES and FOLDER_SETTINGS_FILE and VERSION_COMMAS):
        sys.stderr.write(__doc__)
        return 2
    check_pictures(argv[2], argv[3])
    check_pages(argv[2], argv[3])
    for failure in failures:
        print("FAIL " + failure)
    print("%d problems" % len(failures) if failures else "install set: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
