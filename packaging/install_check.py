#!/usr/bin/env python3
"""cmake --install as its users run it. Into a live prefix with --strip: the programs come out
stripped, the manual pages compressed, and the install rebuilds the prefix's MIME database, in
which GIO types drawings by their header as the reader recognises one (a table of headers that
are and are not a drawing's). Into a staged prefix (DESTDIR): no database is built there, and
without --strip the programs keep their symbols.

  install_check.py BUILD_DIR MAKE_SAMPLES WORK_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys

MIME_TYPE = "application/x-kel-drawing"
build_dir, make_samples, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def install(prefix, *options, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix), *options],
                   env=env, check=True, stdout=subprocess.DEVNULL)


def has_symbols(program):
    sections = subprocess.run(["readelf", "-S", str(program)], capture_output=True, text=True,
                              check=True).stdout
    return ".symtab" in sections


def content_type(path, data_dir):
    env = dict(os.environ, XDG_DATA_DIRS=str(data_dir), XDG_DATA_HOME=str(work / "no-home"))
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", str(path)], env=env,
                         capture_output=True, text=True, check=True).stdout
    return next(line.split(": ", 1)[1].strip() for line in out.splitlines()
                if "standard::content-type" in line)


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
samples = work / "samples"
subprocess.run([make_samples, str(samples)], check=True, stdout=subprocess.DEVNULL)

live = work / "live"
install(live, "--strip")
for program in ("kelread", "kel-thumbnailer"):
    if has_symbols(live / "bin" / program):
        fail("cmake --install --strip left the symbols in bin/" + program)
if not (live / "share/man/man1/kelread.1.gz").is_file():
    fail("no share/man/man1/kelread.1.gz")
if not (live / "share/mime/mime.cache").is_file():
    fail("cmake --install built no MIME database in the live prefix")
if not (live / "share/mime/application/x-kel-drawing.xml").is_file():
    fail("the live prefix's MIME database lacks " + MIME_TYPE)

# Files without an extension, typed by their first bytes alone: the reader takes a file as a
# drawing when it opens with a whole 25-byte header whose version string is "QZ" and four digits.
header_tail = bytes(19)
cases = [
    ("office-plan", (samples / "office-plan.kel").read_bytes(), True),
    ("cyrillic-qz1000", (samples / "cyrillic-1251.kel").read_bytes(), True),
    ("other-version", b"QZ2094" + header_tail, True),
    ("header-then-binary", b"QZ1015" + header_tail + bytes(range(256)), True),
    ("text-qz10-space", b"QZ10 is the format's version prefix\n" * 4, False),
    ("digit-then-colon", b"QZ10:5" + header_tail, False),
    ("five-chars", b"QZ101" + header_tail + b"\0", False),
    ("lower-case", b"qz1015" + header_tail, False),
    ("header-cut-short", b"QZ1015" + header_tail[:-1], False),
    ("at-offset-one", b" QZ1015" + header_tail, False),
]
typed = work / "typed"
typed.mkdir()
for name, data, is_drawing in cases:
    (typed / name).write_bytes(data)
    got = content_type(typed / name, live / "share")
    if (got == MIME_TYPE) != is_drawing:
        fail("%s is typed %s" % (name, got))
if content_type(typed / "text-qz10-space", live / "share") != "text/plain":
    fail("a text opening with QZ10 is not text/plain")
if content_type(samples / "office-plan.kel", live / "share") != MIME_TYPE:
    fail("office-plan.kel is not typed " + MIME_TYPE)

staged = work / "staged"
install("/usr/local", destdir=staged)
package_dir = staged / "usr/local/share/mime"
if not (package_dir / "packages/tessary-kel-drawing.xml").is_file():
    fail("the staged install lacks share/mime/packages/tessary-kel-drawing.xml")
if sorted(p.name for p in package_dir.iterdir()) != ["packages"]:
    fail("the staged install built a MIME database: %s" % sorted(os.listdir(package_dir)))
if not has_symbols(staged / "usr/local/bin/kelread"):
    fail("without --strip, bin/kelread has no symbols (the --strip check proves nothing)")

if failures:
    sys.exit(1)
print("ok: %d headers typed; live prefix refreshed and stripped; staged prefix left alone"
      % len(cases))
