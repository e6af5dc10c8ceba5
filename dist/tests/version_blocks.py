#!/usr/bin/env python3
"""Reads the version block of shipped programs and modules straight from their PE resource
directory, as Explorer's Details tab would show it, and checks it against the build's settings.

Usage: version_blocks.py EXPECTED_JSON FILE=DESCRIPTION...

For every FILE: RT_VERSION (16) is there; its VS_FIXEDFILEINFO carries the version's numbers as
FILEVERSION and PRODUCTVERSION; the U.S. English, Unicode string table (040904B0) says
FileDescription DESCRIPTION, FileVersion and ProductVersion "a.b.c.d", CompanyName the publisher,
LegalCopyright the copyright line and ProductName "Tessary". EXPECTED_JSON is the dist tests'
expected_registry.json (version, publisher, copyright).
"""

import json
import struct
import sys

RT_VERSION = 16
RESOURCE_DIRECTORY = 2
FIXED_SIGNATURE = 0xFEEF04BD


class BadFile(Exception):
    pass


def unpack(fmt, data, offset):
    if offset < 0 or offset + struct.calcsize(fmt) > len(data):
        raise BadFile("truncated at %#x" % offset)
    return struct.unpack_from(fmt, data, offset)


def resource_version_block(data):
    """The bytes of the first RT_VERSION resource, or None when the file has none."""
    (pe,) = unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise BadFile("not a PE file")
    sections, optional_size = unpack("<H", data, pe + 6)[0], unpack("<H", data, pe + 20)[0]
    optional = pe + 24
    (magic,) = unpack("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, _ = unpack("<II", data, directories + 8 * RESOURCE_DIRECTORY)
    if resource_rva == 0:
        return None
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = unpack("<IIII", data, table + 40 * i + 8)
        spans.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def file_offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise BadFile("RVA %#x lies in no section" % rva)

    root = file_offset(resource_rva)

    def entries(directory):
        named, numbered = unpack("<HH", data, root + directory + 12)
        for i in range(named + numbered):
            yield unpack("<II", data, root + directory + 16 + 8 * i)

    # Type, then name, then language: the first of each below RT_VERSION.
    directory = None
    for name, target in entries(0):
        if name == RT_VERSION and target & 0x80000000:
            directory = target & 0x7FFFFFFF
    if directory is None:
        return None
    first = next(entries(directory), None)
    if first is None or not first[1] & 0x80000000:
        raise BadFile("malformed RT_VERSION directory")
    directory = first[1] & 0x7FFFFFFF
    first = next(entries(directory), None)
    if first is None or first[1] & 0x80000000:
        raise BadFile("malformed RT_VERSION directory")
    data_rva, size = unpack("<II", data, root + first[1])
    start = file_offset(data_rva)
    return data[start:start + size]


def align(offset):
    return (offset + 3) & ~3


def parse_node(block, offset):
    """(key, value bytes, children) of the version-block node at offset."""
    length, value_length, kind = unpack("<HHH", block, offset)
    end = min(offset + length, len(block))
    key_end = offset + 6
    while key_end + 1 < end and block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    value_start = align(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = block[value_start:min(value_start + value_bytes, end)]
    children = []
    child = align(value_start + value_bytes)
    while child + 6 <= end:
        (child_length,) = unpack("<H", block, child)
        if child_length == 0:
            break
        children.append(parse_node(block, child))
        child = align(child + child_length)
    return key, value, children


def text(value):
    return value.decode("utf-16-le", errors="replace").split("\0", 1)[0]


def check_file(path, description, expected):
    problems = []
    with open(path, "rb") as f:
        data = f.read()
    try:
        block = resource_version_block(data)
    except BadFile as error:
        return ["%s: %s" % (path, error)]
    if block is None:
        return ["%s: no version block" % path]
    key, fixed, children = parse_node(block, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != FIXED_SIGNATURE:
        return ["%s: no VS_FIXEDFILEINFO" % path]
    numbers = [int(part) for part in expected["version"].split(".")]
    packed = ((numbers[0] << 16 | numbers[1]), (numbers[2] << 16 | numbers[3]))
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    if (file_ms, file_ls) != packed or (product_ms, product_ls) != packed:
        problems.append("%s: FILEVERSION/PRODUCTVERSION %#x.%#x/%#x.%#x, expected %s"
                        % (path, file_ms, file_ls, product_ms, product_ls, expected["version"]))
    strings = {}
    for child_key, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for table_key, _, values in tables:
            if table_key.upper() == "040904B0":
                strings = {name: text(value) for name, value, _ in values}
    wanted = {
        "FileDescription": description,
        "FileVersion": expected["version"],
        "ProductVersion": expected["version"],
        "CompanyName": expected["publisher"],
        "LegalCopyright": expected["copyright"],
        "ProductName": "Tessary",
    }
    for name, value in wanted.items():
        if strings.get(name) != value:
            problems.append("%s: %s is %r, expected %r" % (path, name, strings.get(name), value))
    return problems


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: version_blocks.py EXPECTED_JSON FILE=DESCRIPTION...")
    with open(sys.argv[1], encoding="utf-8") as f:
        expected = json.load(f)
    problems = []
    for argument in sys.argv[2:]:
        path, _, description = argument.partition("=")
        problems += check_file(path, description, expected)
    for problem in problems:
        print("version_blocks: " + problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print("version blocks: %d files as expected" % (len(sys.argv) - 2))


if __name__ == "__main__":
    main()
