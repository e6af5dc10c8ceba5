#!/usr/bin/env python3
"""Runs inside the fresh Debian that debian_check.sh prepares, as root: installs the package with
dpkg, checks that dpkg's trigger built the MIME type into the system's database (GIO types the
drawings by name and by content), that GNOME's thumbnail factory, in its bubblewrap sandbox, makes
the thumbnail of a drawing with a preview and none of one without, then removes the package and
checks that /usr holds exactly the files it held before.

  debian_inside.py CHECK_DIR      (tessary.deb and samples/ in it)
"""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys

MIME_TYPE = "application/x-kel-drawing"
check_dir = pathlib.Path(sys.argv[1])
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def usr_files():
    """Every path below /usr (files, links and folders), relative to it."""
    found = set()
    for top, dirs, files in os.walk("/usr"):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(top, name), "/usr"))
    return found


def content_type(path):
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", str(path)],
                         capture_output=True, text=True, check=True).stdout
    return next(line.split(": ", 1)[1].strip() for line in out.splitlines()
                if "standard::content-type" in line)


def dpkg(*arguments):
    result = subprocess.run(["dpkg", *arguments], capture_output=True, text=True)
    print(result.stdout + result.stderr)
    if result.returncode != 0:
        fail("dpkg %s exited %d" % (" ".join(arguments), result.returncode))
    return result.stdout + result.stderr


samples = check_dir / "samples"
work = check_dir / "files"
work.mkdir()
# The same drawings without their extension are typed by the magic alone; a text opening with
# the version string's first four bytes is not a drawing.
shutil.copy(samples / "office-plan.kel", work / "office-plan")
(work / "notes").write_bytes(b"QZ10 is the drawing format's version prefix\n" * 3)
typed = {samples / "office-plan.kel": MIME_TYPE, samples / "cyrillic-1251.kel": MIME_TYPE,
         work / "office-plan": MIME_TYPE, work / "notes": "text/plain"}

before = usr_files()
if content_type(work / "office-plan") == MIME_TYPE:
    fail("the fresh system already types a drawing as " + MIME_TYPE)

output = dpkg("-i", str(check_dir / "tessary.deb"))
if "Processing triggers for shared-mime-info" not in output:
    fail("dpkg -i ran no shared-mime-info trigger")
for path, expected in typed.items():
    got = content_type(path)
    if got != expected:
        fail("gio types %s as %s, not %s" % (path.name, got, expected))
if not shutil.which("kelread") or not shutil.which("kel-thumbnailer"):
    fail("kelread or kel-thumbnailer is not on PATH after dpkg -i")

import gi  # noqa: E402  (python3-gi, only in the fresh system)
gi.require_version("GnomeDesktop", "3.0")
from gi.repository import GnomeDesktop  # noqa: E402

factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
cache = pathlib.Path.home() / ".cache" / "thumbnails" / "normal"
for name, has_preview in (("office-plan.kel", True), ("cyrillic-1251.kel", False)):
    path = samples / name
    uri = path.as_uri()
    mtime = int(path.stat().st_mtime)
    if not factory.can_thumbnail(uri, MIME_TYPE, mtime):
        fail("GNOME's factory finds no thumbnailer for " + name)
        continue
    try:
        picture = factory.generate_thumbnail(uri, MIME_TYPE)
    except Exception as error:  # the factory raises GLib.Error where a thumbnailer fails
        print("%s: %s" % (name, error))
        picture = None
    if not has_preview:
        if picture is not None:
            fail("GNOME's factory made a thumbnail of %s, which has no preview" % name)
        continue
    if picture is None:
        fail("GNOME's factory made no thumbnail of " + name)
        continue
    factory.save_thumbnail(picture, uri, mtime)
    saved = cache / (hashlib.md5(uri.encode()).hexdigest() + ".png")
    if not saved.is_file():
        fail("no thumbnail of %s in %s" % (name, cache))
    elif factory.lookup(uri, mtime) != str(saved):
        fail("GNOME's factory does not find the saved thumbnail of " + name)

output = dpkg("--purge", "tessary")
if "Processing triggers for shared-mime-info" not in output:
    fail("dpkg --purge ran no shared-mime-info trigger")
if content_type(work / "office-plan") == MIME_TYPE:
    fail("after removal, gio still types a drawing as " + MIME_TYPE)
after = usr_files()
for path in sorted(after - before):
    fail("left behind after removal: /usr/" + path)
for path in sorted(before - after):
    fail("gone after removal: /usr/" + path)

if failures:
    sys.exit(1)
print("ok: installed, typed, thumbnailed and removed cleanly")
