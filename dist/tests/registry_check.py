#!/usr/bin/env python3
"""Compares registry exports (regedit format, as Wine's `reg export` writes them) taken around
the installer's round trip.

One export holds one registry view (`reg export KEY FILE /reg:32` or `/reg:64`).

  registry_check.py installed EXPECTED.json BEFORE.reg AFTER.reg --platform win32|win64
                    [--entry INSTALL_DIR [--entry-x86 DIR] --size-kib KIB] DLL=SHORT_PATH...
      the classes (served by the modules at these short paths), shell keys (the folder menu's,
      and kelshell.dll's handlers of .kel files) and the type libraries of the platform are
      registered; with --entry, the uninstaller entry too: its
      folders, and its estimated size within a few KiB of KIB
  registry_check.py removed EXPECTED.json BEFORE.reg AFTER.reg
      of everything added since BEFORE, nothing is left but the empty parent keys that
      unregistration passes through: no class, no type library, no interface, no handler of
      .kel files, no entry
  registry_check.py unchanged EXPECTED.json BEFORE.reg AFTER.reg
      nothing added, removed or changed (the user's hive: registration writes the machine's)
"""

import argparse

import json
import re
import sys

CLASSES_ROOT = "hkey_local_machine\\software\\classes\\"
CURRENT_VERSION = "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\"
UNINSTALL_KEY = "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\tessary"
# Unregistration passes through these keys without deleting them.
KEPT_PARENTS = [
    "Directory", "Directory\\Shellex", "Directory\\Shellex\\ContextMenuHandlers",
    "Software", "Software\\Microsoft", "Software\\Microsoft\\Windows",
    "Software\\Microsoft\\Windows\\CurrentVersion",
    "Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions",
    "Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions\\Approved",
    # kelshell.dll's: the file type's keys belong to the drawing program.
    ".kel", ".kel\\ShellEx", "SystemFileAssociations", "SystemFileAssociations\\.kel",
]
# The same below the machine's CurrentVersion key, in the registry view of each architecture.
KEPT_MACHINE_PARENTS = ["PropertySystem", "PropertySystem\\PropertyHandlers"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def parse_value(line):
    """(name, data) of one value line; name "" is the default value."""
    match = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
    if not match:
        return None
    name = "" if match.group(1) == "@" else unescape(match.group(2))
    data = match.group(3)
    if data.startswith('"') and data.endswith('"'):
        data = unescape(data[1:-1])
    return name.lower(), data


def load(path):
    """{lower-case key path: {lower-case value name: data}}."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8")
    keys = {}
    current = None
    pending = ""
    for line in text.splitlines():
        if pending:
            line = pending + line.strip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), {})
        elif current is not None and line.strip():
            value = parse_value(line)
            if value:
                current[value[0]] = value[1]
    return keys


def classes_key(path):
    return CLASSES_ROOT + path.lower()


def braced(guid):
    return "{" + guid.upper() + "}"


def check_value(keys, key, name, expected, what):
    values = keys.get(key)
    if values is None:
        failures.append("%s: key %s missing" % (what, key))
        return
    actual = values.get(name.lower())
    if expected is None:
        check(actual is not None, "%s: value %r of %s missing" % (what, name, key))
    else:
        check(actual is not None and actual.lower() == expected.lower(),
              "%s: %s [%s] is %r, expected %r" % (what, key, name or "default", actual, expected))


def machine_key(path):
    return CURRENT_VERSION + path.lower()


def check_shell_handlers(expected, after, short_paths):
    """kelshell.dll's classes and the shell's keys for .kel files that name them."""
    # One entry per handler of kelshell's list: its class id, the name it is registered under,
    # its threading model (the search indexer calls the property handler from its
    # multithreaded apartment), and the ShellEx subkey that names it for a file type (none for
    # the property handler, which the property system's PropertyHandlers key names).
    handlers = expected["shell_handlers"]
    for kind, handler in handlers.items():
        what = "kelshell " + kind
        clsid = braced(handler["clsid"])
        server = classes_key("CLSID\\%s\\InprocServer32" % clsid)
        check_value(after, server, "", short_paths.get("kelshell.dll", "?"), what)
        check_value(after, server, "ThreadingModel", handler["threading_model"], what)
        check_value(after, machine_key("Shell Extensions\\Approved"), clsid, handler["name"], what)
        if handler["shell_ex"]:
            check_value(after, classes_key(".kel\\" + handler["shell_ex"]), "", clsid, what)
        else:
            check_value(after, machine_key("PropertySystem\\PropertyHandlers\\.kel"), "", clsid, what)
    # The indexer opens the drawing for the property handler sharing everything.
    check_value(after, classes_key("CLSID\\%s" % braced(handlers["properties"]["clsid"])),
                "EnableShareDenyNone", "dword:00000001", "kelshell properties")
    check_value(after, machine_key("PreviewHandlers"), braced(handlers["preview"]["clsid"]),
                handlers["preview"]["name"], "preview handler")
    lists = after.get(classes_key("SystemFileAssociations\\.kel"), {})
    for name in ("fulldetails", "previewdetails", "infotip"):
        check(lists.get(name, "").startswith("prop:"), "property list %s is %r" % (name, lists.get(name)))
        check("Tessary.Drawing.HyperlinkBase" in lists.get(name, ""),
              "property list %s lacks Tessary's own keys" % name)
    for name in ("previewtitle", "tileinfo", "extendedtileinfo"):
        check(lists.get(name, "").startswith("prop:System.Title;System.Author;"),
              "property list %s is %r" % (name, lists.get(name)))
    # The file type's default value names the drawing program, never Tessary.
    check("" not in after.get(classes_key(".kel"), {}), "registration wrote .kel's default value")


def check_installed(expected, after, platform, short_paths, options):
    for entry in expected["classes"]:
        if entry.get("optional") and not expected["preview"]:
            continue
        what = entry["progid"]
        clsid = braced(entry["clsid"])
        server = classes_key("CLSID\\%s\\InprocServer32" % clsid)
        # Registration records each module by the short form of its path.
        check_value(after, server, "", short_paths.get(entry["dll"], "?"), what)
        check_value(after, server, "ThreadingModel", "Apartment", what)
        check_value(after, classes_key(entry["progid"] + "\\CLSID"), "", clsid, what)
        check_value(after, classes_key(entry["progid"] + ".1\\CLSID"), "", clsid, what)
    for libid in expected["libraries"]:
        check_value(after, classes_key("Typelib\\%s\\1.0\\0\\%s" % (braced(libid), platform)), "",
                    None, "type library " + libid)
    menu = braced(expected["menu_clsid"])
    check_value(after, classes_key("Directory\\Shellex\\ContextMenuHandlers\\Tessary_Menu"), "", menu,
                "folder menu handler")
    check_value(after, classes_key("Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions"
                                   "\\Approved\\Tessary_Menu"), "", menu, "approved extension")
    check_shell_handlers(expected, after, short_paths)
    if options.entry is None:
        check(UNINSTALL_KEY not in after, "an uninstaller entry in this view")
        return
    install_dir = options.entry
    check_value(after, UNINSTALL_KEY, "DisplayName", "Tessary", "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "DisplayVersion", expected["version"], "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "InstallLocation", install_dir, "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "UninstallString", '"%s\\uninstall.exe"' % install_dir,
                "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "QuietUninstallString", '"%s\\uninstall.exe" /S' % install_dir,
                "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "DisplayIcon", "%s\\tessary.ico" % install_dir, "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "Publisher", expected["publisher"], "uninstaller entry")
    # The links are written only when the build sets them.
    for name in ("URLInfoAbout", "HelpLink"):
        if expected["links"].get(name):
            check_value(after, UNINSTALL_KEY, name, expected["links"][name], "uninstaller entry")
        else:
            check(name.lower() not in after.get(UNINSTALL_KEY, {}), "uninstaller entry: %s without a link set" % name)
    if options.entry_x86 is None:
        check("installlocationx86" not in after.get(UNINSTALL_KEY, {}), "uninstaller entry names a 32-bit folder")
    else:
        check_value(after, UNINSTALL_KEY, "InstallLocationX86", options.entry_x86, "uninstaller entry")
    size = after.get(UNINSTALL_KEY, {}).get("estimatedsize", "")
    match = re.match(r"^dword:([0-9a-f]{8})$", size)
    check(match is not None and abs(int(match.group(1), 16) - options.size_kib) <= 4,
          "uninstaller entry: EstimatedSize is %r, expected about %d KiB" % (size, options.size_kib))


def check_unchanged(before, after):
    for key in sorted(set(after) - set(before)):
        failures.append("added: %s %r" % (key, after[key]))
    for key in sorted(set(before) - set(after)):
        failures.append("removed: " + key)
    for key in sorted(set(before) & set(after)):
        if before[key] != after[key]:
            failures.append("changed: %s %r -> %r" % (key, before[key], after[key]))


def check_removed(before, after):
    kept_parents = {classes_key(path) for path in KEPT_PARENTS}
    kept_parents |= {machine_key(path) for path in KEPT_MACHINE_PARENTS}
    # The 64-bit view's export holds the 32-bit view below Wow6432Node too.
    kept_parents |= {machine_key(path).replace("\\software\\", "\\software\\wow6432node\\", 1)
                     for path in KEPT_MACHINE_PARENTS}
    for key in sorted(set(after) - set(before)):
        if key in kept_parents:
            check(not after[key], "kept parent key %s holds values %r" % (key, after[key]))
            continue
        failures.append("left behind: %s %r" % (key, after[key]))
    for key in sorted(set(before) - set(after)):
        failures.append("removed although it was there before: " + key)
    for key in sorted(set(before) & set(after)):
        if before[key] != after[key]:
            failures.append("changed: %s %r -> %r" % (key, before[key], after[key]))


def main(argv):
    if len(argv) < 5 or argv[1] not in ("installed", "removed", "unchanged"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    before, after = load(argv[3]), load(argv[4])
    if argv[1] == "installed":
        parser = argparse.ArgumentParser(prog="registry_check.py installed")
        parser.add_argument("--platform", choices=["win32", "win64"], required=True)
        parser.add_argument("--entry")
        parser.add_argument("--entry-x86")
        parser.add_argument("--size-kib", type=int, default=0)
        parser.add_argument("short_paths", nargs="*")
        options = parser.parse_args(argv[5:])
        short_paths = dict(pair.split("=", 1) for pair in options.short_paths)
        check_installed(expected, after, options.platform, short_paths, options)
    elif len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    elif argv[1] == "removed":
        check_removed(before, after)
    else:
        check_unchanged(before, after)
    for failure in failures:
        print("registry_check: " + failure)
    print("registry_check %s: %s" % (argv[1], "all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
