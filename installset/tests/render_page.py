#!/usr/bin/env python3
"""Renders the web-view template in headless Chromium with the stand-ins of standin.js.

Usage: render_page.py STAGED_DIR OUTPUT.png [FRAGMENT]
  FRAGMENT is the page address's fragment, for example "select=Bridge deck.kel" or
  "objects=none".

It plays the shell's part: a folder gets the support folder "qzTessary.___files" with the
staged files, and the template is written into the folder with %THISDIRPATH% replaced by the
folder's location, the stand-ins loaded before the page's own script.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    staged, output = argv[1], os.path.abspath(argv[2])
    fragment = argv[3] if len(argv) == 4 else ""
    browser = chromium()
    if not browser:
        print("chromium not found: nothing rendered")
        return 77

    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "Plans")
        support = os.path.join(folder, "qzTessary.___files")
        os.makedirs(support)
        for name in os.listdir(staged):
            if os.path.isfile(os.path.join(staged, name)):
                shutil.copy(os.path.join(staged, name), support)
        shutil.copy(os.path.join(HERE, "standin.js"), folder)
        with open(os.path.join(staged, "Tessary.htt"), encoding="cp1252") as f:
            page = f.read()
        page = page.replace("%THISDIRPATH%", "file://" + folder)
        page = page.replace("<head>", '<head>\n<script type="text/javascript" src="standin.js"></script>', 1)
        view = os.path.join(folder, "view.html")
        with open(view, "w", encoding="cp1252") as f:
            f.write(page)

        url = "file://" + urllib.parse.quote(view) + ("#" + urllib.parse.quote(fragment, safe="=&") if fragment else "")
        profile = os.path.join(work, "profile")
        command = [browser, "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--hide-scrollbars", "--user-data-dir=" + profile, "--window-size=860,560",
                   "--virtual-time-budget=2000", "--screenshot=" + output, url]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if result.returncode != 0 or not os.path.isfile(output):
            sys.stderr.write(result.stdout)
            return 1
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
