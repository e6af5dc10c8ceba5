#!/usr/bin/env python3
"""Installs the thumbnailer into a scratch prefix and uses it as a freedesktop file manager does:
reads the installed .thumbnailer entry, finds its TryExec program on PATH, fills in the Exec
line's %s, %u, %i and %o, runs it on the sample drawings and checks the PNG files it writes.
Then builds a MIME database from the installed package and asks GIO what type the drawings are.

Also how OUTPUT is written: into the same file when it exists (a client may read it through
a handle it keeps open), and never left holding half a picture when writing fails.

  file_manager_check.py BUILD_DIR MAKE_SAMPLES WORK_DIR VERSION
"""

import configparser
import os
import pathlib
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "installset" / "tests"))
import check_render  # noqa: E402  (its PNG reader)

MIME_TYPE = "application/x-kel-drawing"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def decode_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB PNG whose every chunk's CRC is
    right and which ends with its IEND chunk; raises ValueError."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, kind = 8, None
    while kind != b"IEND":
        if len(data) - at < 12:
            raise ValueError("cut chunk")
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        crc = struct.pack(">I", zlib.crc32(data[at + 4:at + 8 + size]))
        if data[at + 8 + size:at + 12 + size] != crc:
            raise ValueError("bad CRC in " + repr(kind))
        if kind == b"IHDR" and data[at + 16:at + 21] != bytes([8, 2, 0, 0, 0]):
            raise ValueError("not 8-bit RGB without interlace")
        at += 12 + size
    if at != len(data):
        raise ValueError("bytes after IEND")
    return check_render.read_png(path)


def expand_exec(exec_line, size, path, output):
    """The Exec line's arguments with its field codes filled in, as the file managers do."""
    fields = {"s": str(size), "u": pathlib.Path(path).as_uri(), "i": str(path), "o": str(output),
              "%": "%"}
    arguments = []
    for word in shlex.split(exec_line):
        out, i = "", 0
        while i < len(word):
            if word[i] == "%" and i + 1 < len(word):
                if word[i + 1] not in fields:
                    raise ValueError("unknown field code %" + word[i + 1])
                out += fields[word[i + 1]]
                i += 2
            else:
                out += word[i]
                i += 1
        arguments.append(out)
    return arguments


# What each sample's thumbnail must be: the preview's own size, and pixels (x, y) -> colour
# of the picture make-samples draws, at a size that keeps it whole and one that halves it.
OFFICE = {"preview": (64, 48), "pixels": {(0, 0): (255, 255, 255), (10, 45): (0x20, 0x20, 0x20)},
          "halved": {(0, 0): (255, 255, 255), (5, 22): (0x20, 0x20, 0x20)}}
# The 24-bit ramp: red grows to the right, blue downward, green stays 0x40.
JAPANESE = {"preview": (40, 30), "pixels": {(0, 0): (0, 0x40, 0), (39, 29): (255, 0x40, 255)},
            "halved": {(0, 0): (3, 0x40, 4), (19, 14): (252, 0x40, 251)}}
PREVIEW_ONLY = {"preview": (16, 16), "pixels": {(0, 0): (0, 0x40, 0), (15, 15): (255, 0x40, 255)},
                "halved": {(0, 0): (9, 0x40, 9)}}
WITH_PREVIEW = {"office-plan.kel": OFFICE, "japanese-932.kel": JAPANESE,
                "preview-only.kel": PREVIEW_ONLY}


def check_thumbnail(name, expected, size, arguments, output):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    label = "%s at %d (%s)" % (name, size, " ".join(arguments))
    if expected is None:
        if result.returncode == 0 or output.exists():
            fail("%s: exit %d, output %s; wanted a failure and no file"
                 % (label, result.returncode, "written" if output.exists() else "absent"))
        return
    if result.returncode != 0:
        fail("%s: exit %d: %s" % (label, result.returncode, result.stderr))
        return
    try:
        width, height, rows = decode_png(output)
    except (ValueError, zlib.error, OSError) as error:
        fail("%s: %s" % (label, error))
        return
    preview_width, preview_height = expected["preview"]
    if width > size or height > size:
        fail("%s: %dx%d does not fit" % (label, width, height))
    # Aspect kept to within the rounding of one side; a preview that fits keeps its size.
    if abs(width * preview_height - height * preview_width) > max(preview_width, preview_height):
        fail("%s: %dx%d is not in the proportions of %dx%d"
             % (label, width, height, preview_width, preview_height))
    if size >= max(preview_width, preview_height):
        pixels = expected["pixels"]
        if (width, height) != (preview_width, preview_height):
            fail("%s: %dx%d, wanted the preview's own size" % (label, width, height))
    elif size * 2 == max(preview_width, preview_height):
        pixels = expected["halved"]
        if (width, height) != (preview_width // 2, preview_height // 2):
            fail("%s: %dx%d, wanted half the preview's size" % (label, width, height))
    else:
        return
    for (x, y), colour in pixels.items():
        if x < width and y < height and any(abs(a - b) > 1 for a, b in zip(rows[y][x], colour)):
            fail("%s: pixel (%d, %d) is %r, wanted %r" % (label, x, y, rows[y][x], colour))


def limit_file_size():
    """In the child: a file may grow to 100 bytes only (less than any thumbnail's PNG), and
    writing past that fails with EFBIG instead of raising SIGXFSZ."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100, resource.RLIM_INFINITY))


def check_output_writing(program, drawing, folder):
    """OUTPUT that exists is written in place, as tumbler needs (it reads the picture through
    the handle it opened before); a failed write leaves no half picture, in either form."""
    folder.mkdir()
    output = folder / "existing.png"
    output.write_bytes(b"an older, longer picture that must not survive" * 20)
    inode = output.stat().st_ino
    with open(output, "rb") as kept_open:
        result = subprocess.run([program, drawing, str(output)], capture_output=True, timeout=60)
        seen = kept_open.read()
    if result.returncode != 0 or output.stat().st_ino != inode:
        fail("existing OUTPUT: exit %d, inode %s; wanted 0 and the same file"
             % (result.returncode, "kept" if output.stat().st_ino == inode else "replaced"))
    if seen != output.read_bytes() or not seen.startswith(b"\x89PNG"):
        fail("existing OUTPUT: the handle opened before reads %r..." % seen[:16])
    try:
        decode_png(output)
    except (ValueError, zlib.error, OSError) as error:
        fail("existing OUTPUT: %s" % error)

    # A write that fails part way (the file size limit), into an existing file and a new one.
    output.write_bytes(b"old")
    result = subprocess.run([program, drawing, str(output)], capture_output=True, timeout=60,
                            preexec_fn=limit_file_size)
    if result.returncode != 3 or output.read_bytes() != b"" or output.stat().st_ino != inode:
        fail("existing OUTPUT, write fails: exit %d, %d bytes left; wanted 3 and an empty file"
             % (result.returncode, output.stat().st_size))
    new_output = folder / "new.png"
    result = subprocess.run([program, drawing, str(new_output)], capture_output=True,
                            timeout=60, preexec_fn=limit_file_size)
    left = sorted(p.name for p in folder.iterdir())
    if result.returncode != 3 or left != ["existing.png"]:
        fail("new OUTPUT, write fails: exit %d, the folder holds %s; wanted 3 and nothing new"
             % (result.returncode, left))
    # A device is written into as it is, and its write error is reported.
    result = subprocess.run([program, drawing, "/dev/full"], capture_output=True, timeout=60)
    if result.returncode != 3:
        fail("OUTPUT /dev/full: exit %d, wanted 3" % result.returncode)


def main():
    build_dir, make_samples, work_dir = map(pathlib.Path, sys.argv[1:4])
    version = sys.argv[4]
    shutil.rmtree(work_dir, ignore_errors=True)
    prefix = work_dir / "prefix"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    share = prefix / "share"
    entry_path = share / "thumbnailers" / "kel-thumbnailer.thumbnailer"
    package = share / "mime" / "packages" / "tessary-kel-drawing.xml"
    for installed in (entry_path, package, prefix / "bin" / "kel-thumbnailer"):
        if not installed.is_file():
            fail("not installed: " + str(installed.relative_to(prefix)))
    if failures:
        return 1

    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry_path)
    entry = parser["Thumbnailer Entry"]
    if MIME_TYPE not in entry.get("MimeType", "").split(";"):
        fail("MimeType does not name " + MIME_TYPE)
    environment = dict(os.environ, PATH=str(prefix / "bin") + os.pathsep + os.environ["PATH"])
    os.environ["PATH"] = environment["PATH"]
    if shutil.which(entry["TryExec"]) != str(prefix / "bin" / "kel-thumbnailer"):
        fail("TryExec %s is not the installed program" % entry["TryExec"])

    samples = work_dir / "samples"
    subprocess.run([str(make_samples), str(samples)], check=True, stdout=subprocess.DEVNULL)
    drawings = sorted(samples.glob("*.kel"))
    # A name that a URI must escape, for the %u form.
    spaced = samples / "plan d'étage #2.kel"
    shutil.copy(samples / "office-plan.kel", spaced)
    cases = [(d.name, d, WITH_PREVIEW.get(d.name)) for d in drawings]
    cases.append((spaced.name, spaced, OFFICE))
    # One damaged byte in the version string: the preview is found and drawn all the same, as
    # every reader of drawings reads what it finds.
    damaged = samples / "damaged-header.kel"
    data = bytearray((samples / "office-plan.kel").read_bytes())
    data[3] = ord("O")
    damaged.write_bytes(bytes(data))
    cases.append((damaged.name, damaged, OFFICE))
    not_a_drawing = samples / "notes.kel"
    not_a_drawing.write_text("not a drawing\n")
    cases.append((not_a_drawing.name, not_a_drawing, None))
    cases.append(("missing", samples / "missing.kel", None))
    if sum(1 for _, _, expected in cases if expected is None) < 4:
        fail("make-samples wrote too few drawings without a preview")

    outputs = work_dir / "thumbnails"
    outputs.mkdir()
    exec_lines = [entry["Exec"]]
    # The same entry with a local path for the input, as entries using %i have it.
    exec_lines.append(entry["Exec"].replace("%u", "%i"))
    for index, exec_line in enumerate(exec_lines):
        for name, path, expected in cases:
            for size in (256, 128, 32, 20, 8):
                output = outputs / ("%d-%d-%s.png" % (index, size, name))
                check_thumbnail(name, expected, size, expand_exec(exec_line, size, path, output),
                                output)

    # The documented exit statuses of a bad command line and of an output that cannot be made.
    program = str(prefix / "bin" / "kel-thumbnailer")
    office = str(samples / "office-plan.kel")
    for arguments, status in (([program, "-s", "0", office, str(outputs / "x.png")], 2),
                              ([program, office], 2),
                              ([program, office, str(outputs / "no-such-folder" / "x.png")], 3)):
        result = subprocess.run(arguments, capture_output=True, timeout=60)
        if result.returncode != status:
            fail("%s: exit %d, wanted %d" % (" ".join(arguments), result.returncode, status))
    if (outputs / "x.png").exists():
        fail("a refused command line wrote a file")
    result = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=60)
    if (result.returncode, result.stdout) != (0, "kel-thumbnailer %s\n" % version):
        fail("--version: exit %d, %r; wanted %s" % (result.returncode, result.stdout, version))
    check_output_writing(program, office, work_dir / "writing")

    # The MIME database a desktop builds from the installed package: the drawings are of the
    # type by their name, and by their header when the name says nothing.
    subprocess.run(["update-mime-database", str(share / "mime")], check=True,
                   capture_output=True)
    mime_environment = dict(os.environ, XDG_DATA_DIRS=str(share) + os.pathsep + "/usr/share",
                            XDG_DATA_HOME=str(work_dir / "no-user-data"))
    unnamed = samples / "drawing-without-extension"
    shutil.copy(samples / "cyrillic-1251.kel", unnamed)
    upper = samples / "PLAN.KEL"
    shutil.copy(samples / "office-plan.kel", upper)
    for path in (samples / "office-plan.kel", upper, unnamed):
        result = subprocess.run(["gio", "info", "-a", "standard::content-type", str(path)],
                                env=mime_environment, capture_output=True, text=True)
        if "standard::content-type: " + MIME_TYPE not in result.stdout:
            fail("%s: gio says %s%s" % (path.name, result.stdout.strip(), result.stderr.strip()))
    result = subprocess.run(["gio", "info", "-a", "standard::content-type", str(not_a_drawing)],
                            env=mime_environment, capture_output=True, text=True)
    if MIME_TYPE not in result.stdout:
        fail("notes.kel is not taken by its name: " + result.stdout.strip())
    text_file = samples / "notes.txt"
    shutil.copy(not_a_drawing, text_file)
    result = subprocess.run(["gio", "info", "-a", "standard::content-type", str(text_file)],
                            env=mime_environment, capture_output=True, text=True)
    if MIME_TYPE in result.stdout:
        fail("a text file is taken for a drawing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
