"""Checks a distribution folder's binaries against their debug files: no binary of the folder holds
a .debug_* section, and each one's .gnu_debuglink names a debug file in DEBUG_DIR whose CRC-32 is
the one the link records, a debug file that holds the DWARF sections the binary lost.
  debug_files_check.py DIST_DIR DEBUG_DIR OBJDUMP OBJCOPY
The link section is the debug file's name, NUL-terminated and padded with NULs to a multiple of
four bytes, then the CRC-32 (the zlib polynomial) of the whole debug file, little-endian."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def section_names(objdump, path):
    listing = subprocess.run([objdump, "-h", path], check=True, capture_output=True, text=True).stdout
    names = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0].isdigit():
            names.append(fields[1])
    return names


def debuglink(objcopy, path):
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "link")
        subprocess.run([objcopy, "--dump-section", ".gnu_debuglink=" + link, path,
                        os.path.join(work, "copy")], check=True, capture_output=True)
        with open(link, "rb") as f:
            data = f.read()
    end = data.index(b"\0")
    crc_offset = (end + 4) & ~3
    if len(data) != crc_offset + 4:
        raise ValueError(f"{path}: .gnu_debuglink of {len(data)} bytes for a {end}-byte name")
    return data[:end].decode(), struct.unpack_from("<I", data, crc_offset)[0]


def main():
    dist_dir, debug_dir, objdump, objcopy = sys.argv[1:5]
    faults = []
    binaries = []
    for name in sorted(os.listdir(dist_dir)):
        path = os.path.join(dist_dir, name)
        with open(path, "rb") as f:
            if f.read(2) == b"MZ":
                binaries.append(name)
    if not binaries:
        faults.append(f"no binary in {dist_dir}")
    linked = set()
    for name in binaries:
        path = os.path.join(dist_dir, name)
        names = section_names(objdump, path)
        debug_sections = [s for s in names if s.startswith(".debug_")]
        if debug_sections:
            faults.append(f"{name} ships {', '.join(debug_sections)}")
        if ".gnu_debuglink" not in names:
            faults.append(f"{name} has no .gnu_debuglink")
            continue
        link_name, crc = debuglink(objcopy, path)
        debug_file = os.path.join(debug_dir, link_name)
        if link_name != name + ".debug" or not os.path.isfile(debug_file):
            faults.append(f"{name} links {link_name!r}, not its debug file in {debug_dir}")
            continue
        linked.add(link_name)
        with open(debug_file, "rb") as f:
            actual = zlib.crc32(f.read())
        if actual != crc:
            faults.append(f"{name} records CRC {crc:08x}, {link_name} has {actual:08x}")
        if ".debug_info" not in section_names(objdump, debug_file):
            faults.append(f"{link_name} holds no .debug_info")
    strays = sorted(set(os.listdir(debug_dir)) - linked)
    if strays:
        faults.append(f"debug files no binary links: {', '.join(strays)}")
    for fault in faults:
        print("debug_files_check:", fault, file=sys.stderr)
    print(f"debug_files_check: {len(binaries)} binaries checked in {dist_dir}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
