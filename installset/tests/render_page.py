#!/usr/bin/env python3
"""Renders the web-view template in headless Chromium with the stand-ins of standin.js.

Usage: render_page.py STAGED_DIR OUTPUT.png [FRAGMENT]
  FRAGMENT is the page address's fragment, for example "select=Bridge deck.kel" or
  "objects=none".

It plays the shell's part: a folder gets the support folder "qzTessary.___files" with the
staged files, and the template is written into the folder with %THISDIRPATH% replaced by the
folder's location, the stand-ins loaded before the page's own script. The browser is the one
named by TESSARY_CHROMIUM, else chromium (or a relative of it) found on PATH.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
WINDOW_SIZE = (860, 560)
# Chromium runs the page's timers in virtual time, so the result does not depend on load.
VIRTUAL_TIME_MS = 2000


def find_chromium():
    configured = os.environ.get("TESSARY_CHROMIUM")
    if configured:
        return configured if os.path.isfile(configured) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def prepare_folder(staged, work, scripts=("standin.js",)):
    """Lays out a customised folder under WORK and returns the page's path.

    SCRIPTS (files beside this one) are loaded first in the page's head, in order."""
    folder = os.path.join(work, "Plans")
    support = os.path.join(folder, "qzTessary.___files")
    os.makedirs(support)
    for name in os.listdir(staged):
        if os.path.isfile(os.path.join(staged, name)):
            shutil.copy(os.path.join(staged, name), support)
    tags = ""
    for script in scripts:
        shutil.copy(os.path.join(HERE, script), folder)
        tags += '\n<script type="text/javascript" src="%s"></script>' % script
    with open(os.path.join(staged, "Tessary.htt"), encoding="cp1252") as f:
        page = f.read()
    page = page.replace("%THISDIRPATH%", "file://" + folder)
    page = page.replace("<head>", "<head>" + tags, 1)
    view = os.path.join(folder, "view.html")
    with open(view, "w", encoding="cp1252") as f:
        f.write(page)
    return view


def page_url(view, fragment):
    url = "file://" + urllib.parse.quote(view)
    return url + ("#" + urllib.parse.quote(fragment, safe="=&") if fragment else "")


def run_chromium(browser, url, work, action):
    """Runs one headless Chromium with ACTION ("--dump-dom" or "--screenshot=PATH");
    returns (exit code, output)."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    command = [browser, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-quic", "--hide-scrollbars", "--allow-file-access-from-files", "--force-device-scale-factor=1",
               "--user-data-dir=" + profile, "--window-size=%d,%d" % WINDOW_SIZE,
               "--virtual-time-budget=%d" % VIRTUAL_TIME_MS, action, url]
    # Chromium refuses to start as root with its sandbox on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=120)
    return result.returncode, result.stdout if action == "--dump-dom" else result.stderr


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    staged, output = argv[1], os.path.abspath(argv[2])
    fragment = argv[3] if len(argv) == 4 else ""
    browser = find_chromium()
    if not browser:
        print("chromium not found: nothing rendered")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        view = prepare_folder(staged, work)
        code, log = run_chromium(browser, page_url(view, fragment), work, "--screenshot=" + output)
        if code != 0 or not os.path.isfile(output):
            sys.stderr.write(log)
            return 1
    print(output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
