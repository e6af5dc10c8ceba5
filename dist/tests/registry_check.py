#!/usr/bin/env python3
"""Compares registry exports (regedit format, as Wine's `reg export` writes them) taken around
the installer's round trip.

  registry_check.py installed EXPECTED.json BEFORE.reg AFTER.reg INSTALL_DIR DLL=SHORT_PATH...
      the classes, shell keys, type libraries and uninstaller entry are registered
  registry_check.py removed EXPECTED.json BEFORE.reg AFTER.reg
      of everything added since BEFORE, only what the modules keep is left
  registry_check.py rolled-back EXPECTED.json BEFORE.reg AFTER.reg
      the same after a failed install, which may not have reached kelinfo at all
  registry_check.py unchanged EXPECTED.json BEFORE.reg AFTER.reg
      nothing added, removed or changed (the user's hive: registration writes the machine's)
"""

import json
import re
import sys

CLASSES_ROOT = "hkey_local_machine\\software\\classes\\"
UNINSTALL_KEY = "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\tessary"
# Unregistration passes through these keys without deleting them.
KEPT_PARENTS = [
    "Directory", "Directory\\Shellex", "Directory\\Shellex\\ContextMenuHandlers",
    "Software", "Software\\Microsoft", "Software\\Microsoft\\Windows",
    "Software\\Microsoft\\Windows\\CurrentVersion",
    "Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions",
    "Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions\\Approved",
]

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


def check_installed(expected, after, install_dir, short_paths):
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
        check_value(after, classes_key("Typelib\\%s\\1.0\\0\\win32" % braced(libid)), "", None,
                    "type library " + libid)
    menu = braced(expected["menu_clsid"])
    check_value(after, classes_key("Directory\\Shellex\\ContextMenuHandlers\\Tessary_Menu"), "", menu,
                "folder menu handler")
    check_value(after, classes_key("Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions"
                                   "\\Approved\\Tessary_Menu"), "", menu, "approved extension")
    check_value(after, UNINSTALL_KEY, "DisplayName", "Tessary", "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "DisplayVersion", expected["version"], "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "InstallLocation", install_dir, "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "UninstallString", '"%s\\uninstall.exe"' % install_dir,
                "uninstaller entry")
    check_value(after, UNINSTALL_KEY, "QuietUninstallString", '"%s\\uninstall.exe" /S' % install_dir,
                "uninstaller entry")


def check_unchanged(before, after):
    for key in sorted(set(after) - set(before)):
        failures.append("added: %s %r" % (key, after[key]))
    for key in sorted(set(before) - set(after)):
        failures.append("removed: " + key)
    for key in sorted(set(before) & set(after)):
        if before[key] != after[key]:
            failures.append("changed: %s %r -> %r" % (key, before[key], after[key]))


def check_removed(expected, before, after, kelinfo_registered=True):
    kept_trees = [classes_key("Typelib\\" + braced(expected["kept_library"]))]
    kept_trees += [classes_key("Interface\\" + braced(iid)) for iid in expected["kept_interfaces"]]
    kept_parents = {classes_key(path) for path in KEPT_PARENTS}

    def kept(key):
        return any(key == tree or key.startswith(tree + "\\") for tree in kept_trees)

    for key in sorted(set(after) - set(before)):
        if kept(key):
            continue
        if key in kept_parents:
            check(not after[key], "kept parent key %s holds values %r" % (key, after[key]))
            continue
        failures.append("left behind: %s %r" % (key, after[key]))
    for key in sorted(set(before) - set(after)):
        failures.append("removed although it was there before: " + key)
    for key in sorted(set(before) & set(after)):
        if before[key] != after[key]:
            failures.append("changed: %s %r -> %r" % (key, before[key], after[key]))
    if not kelinfo_registered:
        return
    # kelinfo's unregistration leaves its type library registered, and with it its interfaces.
    library = classes_key("Typelib\\%s\\1.0\\0\\win32" % braced(expected["kept_library"]))
    check(library in after, "kelinfo's type library is no longer registered")
    for iid in expected["kept_interfaces"]:
        if iid in expected["optional_interfaces"] and not expected["preview"]:
            continue
        check(classes_key("Interface\\" + braced(iid)) in after, "interface %s no longer registered" % iid)


def main(argv):
    if len(argv) >= 5 and argv[1] in ("installed", "removed", "rolled-back", "unchanged"):
        with open(argv[2], encoding="utf-8") as f:
            expected = json.load(f)
        before, after = load(argv[3]), load(argv[4])
        if argv[1] == "installed" and len(argv) >= 6:
            short_paths = dict(pair.split("=", 1) for pair in argv[6:])
            check_installed(expected, after, argv[5], short_paths)
        elif argv[1] == "removed" and len(argv) == 5:
            check_removed(expected, before, after)
        elif argv[1] == "rolled-back" and len(argv) == 5:
            check_removed(expected, before, after, kelinfo_registered=False)
        elif argv[1] == "unchanged" and len(argv) == 5:
            check_unchanged(before, after)
        else:
            sys.stderr.write(__doc__)
            return 2
    else:
        sys.stderr.write(__doc__)
        return 2
    for failure in failures:
        print("registry_check: " + failure)
    print("registry_check %s: %s" % (argv[1], "all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
