#!/usr/bin/env python3
"""Renders the web-view template in headless Chromium, the drawing objects and the shell's file
list played by standin.js, and checks each case's page (through --dump-dom and the probe of
page_probe.js) and its screenshot's pixels.

Usage: check_render.py STAGED_DIR [KEEP_DIR]
  KEEP_DIR, when given, keeps each case's screenshot there. Exit code 77: no chromium.
"""

import concurrent.futures
import json
import os
import re
import struct
import sys
import tempfile
import zlib

import render_page

failures = []


def check(case, condition, message):
    if not condition:
        failures.append("%s: %s" % (case, message))
    return condition


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    position = 8
    header = None
    compressed = b""
    while position + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unexpected PNG format: depth %d, colour type %d" % (depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def lightness(pixel):
    return (pixel[0] * 299 + pixel[1] * 587 + pixel[2] * 114) // 1000


class Picture:
    """The screenshot seen through the stand-in preview's canvas (176 x 176 canvas pixels)."""

    def __init__(self, rows, rect):
        self.rows, self.rect = rows, rect

    def darkest(self, x0, y0, x1, y1):
        """The darkest lightness in canvas pixels x0..x1, y0..y1 (inclusive)."""
        return min(lightness(self.rows[self.rect["top"] + y][self.rect["left"] + x])
                   for y in range(y0, y1 + 1) for x in range(x0, x1 + 1))

    def inked(self, x, y, reach=2):
        return self.darkest(x - reach, y - reach, x + reach, y + reach) < 110

    def blank(self, x0, y0, x1, y1):
        return self.darkest(x0, y0, x1, y1) > 235


# What each stand-in picture must show, and what it must not, in canvas pixels.
def check_bridge(case, picture):
    check(case, all(picture.inked(x, 110) for x in range(14, 163, 6)), "no deck line at y 110")
    check(case, all(picture.inked(x, y) for x in (30, 88, 146) for y in range(124, 157, 8)),
          "no three piers below the deck")
    check(case, picture.inked(88, 70), "no arch crown at (88, 70)")
    check(case, picture.blank(50, 130, 68, 150), "ink between the piers")
    check(case, picture.blank(60, 20, 116, 28), "ink above the arch (the site plan's frame?)")


def check_site_plan(case, picture):
    check(case, all(picture.inked(x, 24) for x in range(28, 149, 8)), "no frame top at y 24")
    check(case, all(picture.inked(24, y) for y in range(28, 149, 8)), "no frame side at x 24")
    check(case, picture.inked(65, 40) and picture.inked(118, 110), "no rooms inside the frame")
    check(case, picture.blank(4, 100, 20, 120), "ink left of the frame (the bridge's deck?)")


def check_no_picture(case, picture):
    check(case, picture.blank(0, 0, 175, 175), "the preview is not empty")


BRIDGE_ROWS = [
    ["Title", "Bridge deck, section A"],
    ["Subject", "Structural steelwork"],
    ["Author", "J. Marsh"],
    ["Comments", "Revised after the site visit.\nBearings moved 40 mm east."],
    ["Keywords", "deck; steel; <bearings>"],
    ["Last saved by", "K. Lind"],
    ["Revision number", "7"],
    ["Hyperlink base", "http://plans.example/deck/"],
    ["Custom 1", "Phase 2"],
    ["Custom 10", "Checked & approved"],
    ["Editing time", "32 hours 5 minutes"],
    ["Created", "14 March 2024, 09:05"],
    ["Last updated", "2 November 2024, 17:40"],
]
SITE_PLAN_ROWS = [
    ["Title", "Site plan"],
    ["Author", "R. Okafor"],
    ["Editing time", "42 minutes"],
    ["Created", "1 January 2023, 12:00"],
]

# fragment, drawing name shown, rows (None: a message instead, matched by `message`),
# message, picture check (None: no preview control on the page).
CASES = [
    ("bridge", "select=Bridge deck.kel", "Bridge deck.kel", BRIDGE_ROWS, None, check_bridge),
    ("site plan", "select=Site plan.kel", "Site plan.kel", SITE_PLAN_ROWS, None, check_site_plan),
    ("clicked", "click=Site plan.kel", "Site plan.kel", SITE_PLAN_ROWS, None, check_site_plan),
    ("no properties", "select=Empty.kel", "Empty.kel", None, "No drawing properties were found",
     check_no_picture),
    ("folder", "select=Archive", "Archive", None, "This is a folder.", check_no_picture),
    ("nothing selected", "", "", None, "Point at a drawing", check_no_picture),
    ("no objects", "objects=none&select=Bridge deck.kel", "Bridge deck.kel", None,
     "kelinfo.dll) are not installed", None),
]


def render(browser, staged, work, case):
    name, fragment = case[0], case[1]
    directory = os.path.join(work, re.sub(r"\W", "-", name))
    os.makedirs(directory)
    view = render_page.prepare_folder(staged, directory, ("page_probe.js", "standin.js"))
    url = render_page.page_url(view, fragment)
    code, dom = render_page.run_chromium(browser, url, directory, "--dump-dom")
    if code != 0:
        return None, None, "chromium --dump-dom exited with %d" % code
    screenshot = os.path.join(directory, "page.png")
    code, log = render_page.run_chromium(browser, url, directory, "--screenshot=" + screenshot)
    if code != 0 or not os.path.isfile(screenshot):
        return None, None, "chromium --screenshot exited with %d: %s" % (code, log[-500:])
    return dom, screenshot, None


def check_case(case, dom, screenshot):
    name, _, drawing_name, rows, message, picture_check = case
    match = re.search(r'<pre id="tessary-probe"[^>]*>(.*?)</pre>', dom, re.S)
    if not check(name, match, "the page's probe did not run"):
        return
    probe = json.loads(match.group(1).replace("&lt;", "<").replace("&gt;", ">")
                       .replace("&quot;", '"').replace("&amp;", "&"))
    check(name, probe["errors"] == [], "script errors: %r" % probe["errors"])
    check(name, probe["folderTitle"] == "Plans", "folder title %r" % probe["folderTitle"])
    check(name, probe["drawingName"] == drawing_name, "drawing name %r" % probe["drawingName"])
    unloaded = [image["src"] for image in probe["images"] if not image["loaded"]]
    check(name, probe["images"] and not unloaded, "pictures not loaded: %r" % unloaded)
    if rows is not None:
        check(name, probe["rows"] == rows, "property rows %r" % probe["rows"])
    else:
        check(name, probe["rows"] == [] and message in probe["properties"],
              "properties show %r, expected %r" % (probe["properties"], message))

    width, height, pixels = read_png(screenshot)
    check(name, (width, height) == render_page.WINDOW_SIZE, "screenshot is %d x %d" % (width, height))
    box = probe["propertiesBox"]
    inked = sum(1 for y in range(box["top"], min(box["top"] + box["height"], height))
                for x in range(box["left"], box["left"] + box["width"]) if lightness(pixels[y][x]) < 128)
    check(name, inked > 40 * (len(rows) if rows else 1), "the properties box shows no text")

    if picture_check is None:
        check(name, not probe["previewShown"] and probe["picture"] is None, "a preview is shown")
        check(name, "preview control is not installed" in probe["previewNote"],
              "preview note %r" % probe["previewNote"])
        return
    rect = probe["picture"]
    if not check(name, probe["previewShown"] and rect, "no preview on the page"):
        return
    check(name, probe["previewNote"] == "", "preview note %r" % probe["previewNote"])
    inside = (rect["width"], rect["height"]) == (176, 176) and rect["left"] >= 0 and rect["top"] >= 0 \
        and rect["left"] + 176 <= width and rect["top"] + 176 <= height
    if check(name, inside, "preview box %r not 176 x 176 within the screenshot" % rect):
        picture_check(name, Picture(pixels, rect))


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    staged = argv[1]
    keep = argv[2] if len(argv) == 3 else None
    browser = render_page.find_chromium()
    if not browser:
        print("chromium not found: the web view is not rendered")
        return render_page.SKIPPED
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda case: render(browser, staged, work, case), CASES))
        for case, (dom, screenshot, error) in zip(CASES, results):
            if error:
                failures.append("%s: %s" % (case[0], error))
                continue
            check_case(case, dom, screenshot)
            if keep:
                os.makedirs(keep, exist_ok=True)
                os.replace(screenshot, os.path.join(keep, re.sub(r"\W", "-", case[0]) + ".png"))
    for failure in failures:
        print("check_render: " + failure)
    print("web view render: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
