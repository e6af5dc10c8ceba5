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
  registry_check.py per-user EXPECTED.json MACHINE_BEFORE.reg MACHINE_INSTALLED.reg
                    USER_BEFORE.reg USER_AFTER.reg MACHINE_PRIOR.reg MACHINE_AFTER.reg
                    --platform win32|win64
                    --user-programs DIR --entry INSTALL_DIR [--entry-x86 DIR] --size-kib KIB
                    MACHINE_SHORT_PATH=USER_SHORT_PATH...
      an install for the current user alone, against the install for the machine that
      MACHINE_INSTALLED shows (both of one view): below HKCU\Software\Classes the same keys and
      values that the machine's install wrote below HKLM\Software\Classes, each module named by
      its path in the user's folder, without what only the machine's property system uses (the
      property handler's class, the file type's property lists); the user's lists of preview
      handlers and approved extensions as the machine's, the property handler aside; the type
      libraries registered from a folder in DIR, the user's program folder; the uninstaller entry below HKCU; the machine's keys as
      MACHINE_PRIOR, taken before the user's install, but for the type libraries, which Wine's RegisterTypeLibForUser registers for the
      machine
  registry_check.py type-libraries-only EXPECTED.json BEFORE.reg AFTER.reg
      nothing changed but the type library and interface keys of the machine's classes (another
      view of the machine after an install for the current user)
  registry_check.py removed-per-user EXPECTED.json USER_BEFORE.reg USER_AFTER.reg
                    MACHINE_BEFORE.reg MACHINE_AFTER.reg
      the user's hive as it was, but the user's classes key and uninstall list, which Windows
      always has; the machine's as it was, but for type library and interface keys: Wine's
      RegisterTypeLibForUser registers for the machine, and the uninstaller removes the
      libraries from the user's classes, where Windows' registers them
"""

import argparse

import json
import re
import sys

CLASSES_ROOT = "hkey_local_machine\\software\\classes\\"
USER_CLASSES = "hkey_current_user\\software\\classes\\"
USER_CURRENT_VERSION = "hkey_current_user\\software\\microsoft\\windows\\currentversion\\"
USER_UNINSTALL_KEY = USER_CURRENT_VERSION + "uninstall\\tessary"
# Registered by oleaut32 (RegisterTypeLib, RegisterTypeLibForUser), not by the scripts.
TYPE_LIBRARY_KEYS = ("typelib\\", "interface\\")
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
    check_entry(expected, after, UNINSTALL_KEY, options)


def check_entry(expected, after, UNINSTALL_KEY, options):
    """The uninstaller entry at UNINSTALL_KEY of AFTER, for the install that OPTIONS name."""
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


def below(keys, root):
    """{path below ROOT: values} of the keys of KEYS below ROOT."""
    return {key[len(root):]: values for key, values in keys.items() if key.startswith(root)}


def written(before, after, root):
    """The keys below ROOT that are new in AFTER or whose values changed."""
    old, new = below(before, root), below(after, root)
    return {path: values for path, values in new.items() if old.get(path) != values}


def named_by_token(values, replacements):
    """VALUES with each path of REPLACEMENTS (lower case) replaced by its token."""
    out = {}
    for name, data in values.items():
        for path, token in replacements:
            data = re.sub(re.escape(path), token, data, flags=re.IGNORECASE)
        out[name] = data
    return out


def changed_keys(before, after):
    """The keys added, removed or with other values, sorted."""
    changed = set(before) ^ set(after)
    changed |= {key for key in set(before) & set(after) if before[key] != after[key]}
    return sorted(changed)


def is_type_library_key(path):
    """Below TypeLib or Interface, of either view (the 32-bit one below Wow6432Node in a 64-bit
    view's export)."""
    if path.startswith("wow6432node\\"):
        path = path[len("wow6432node\\"):]
    return path.startswith(TYPE_LIBRARY_KEYS)


def machine_only(expected, path):
    """What only the machine's property system uses: the property handler's class and the file
    type's property lists."""
    handler = "clsid\\" + braced(expected["shell_handlers"]["properties"]["clsid"]).lower()
    lists = "systemfileassociations\\.kel"
    return any(path == key or path.startswith(key + "\\") for key in (handler, lists))


def machine_classes_path(key):
    """KEY's path below the machine's classes, of either view (a 64-bit view's export holds the
    32-bit view's classes below Software\\Wow6432Node\\Classes too); None for another key."""
    for root in (CLASSES_ROOT, "hkey_local_machine\\software\\wow6432node\\classes\\"):
        if key.startswith(root):
            return key[len(root):]
    return None


def check_only_type_libraries(before, after):
    """Nothing changed from BEFORE to AFTER but type library and interface keys of the machine's
    classes."""
    for key in changed_keys(before, after):
        path = machine_classes_path(key)
        check(path is not None and is_type_library_key(path), "the machine's key %s changed" % key)


def check_per_user(expected, paths, options, pairs):
    machine_before, machine_installed, user_before, user_after, machine_prior, machine_after = [
        load(path) for path in paths]
    machine_tokens = [(m.lower(), "<%d>" % i) for i, (m, _) in enumerate(pairs)]
    user_tokens = [(u.lower(), "<%d>" % i) for i, (_, u) in enumerate(pairs)]
    written_by_machine = written(machine_before, machine_installed, CLASSES_ROOT)
    # Wine's export of a 64-bit prefix's 32-bit view shows that view's classes a second time,
    # below Wow6432Node: the keys without it are compared.
    machine = {path: named_by_token(values, machine_tokens)
               for path, values in written_by_machine.items()
               if not is_type_library_key(path) and not machine_only(expected, path)
               and not path.startswith("wow6432node\\")}
    # A parent key made only on the way to what is the machine's alone.
    for path in [path for path, values in machine.items() if not values]:
        descendants = [key for key in written_by_machine if key.startswith(path + "\\")]
        if descendants and all(machine_only(expected, key) for key in descendants):
            del machine[path]
    user = {path: named_by_token(values, user_tokens)
            for path, values in written(user_before, user_after, USER_CLASSES).items()
            if not is_type_library_key(path)}
    check(machine, "the machine's install wrote no classes to compare with")
    for path in sorted(machine):
        check(user.get(path) == machine[path],
              "HKCU classes %s is %r, the machine's install wrote %r" % (path, user.get(path), machine[path]))
    for path in sorted(set(user) - set(machine)):
        # A parent key that the machine's classes already had, made on the way.
        check(not user[path] and any(key.startswith(path + "\\") for key in machine),
              "HKCU classes %s %r: not written by the machine's install" % (path, user[path]))
    check(not any(machine_only(expected, path) for path in user),
          "the user's classes hold what only the machine's property system uses")

    # Each type library registered from the user's program folder (by the long or the short path
    # of its module): below the user's classes, as Windows' RegisterTypeLibForUser registers it,
    # or below the machine's, where Wine's does.
    for libid in expected["libraries"]:
        key = "typelib\\%s\\1.0\\0\\%s" % (braced(libid).lower(), options.platform)
        values = user_after.get(USER_CLASSES + key) or machine_after.get(CLASSES_ROOT + key) or {}
        check(values.get("", "").lower().startswith(options.user_programs.lower() + "\\"),
              "type library %s is registered as %r, not from %s" % (libid, values.get(""), options.user_programs))

    property_handler = braced(expected["shell_handlers"]["properties"]["clsid"]).lower()
    for shell_list in ("previewhandlers", "shell extensions\\approved"):
        added = {name: data for name, data in machine_installed.get(machine_key(shell_list), {}).items()
                 if machine_before.get(machine_key(shell_list), {}).get(name) != data
                 and name != property_handler}
        listed = user_after.get(USER_CURRENT_VERSION + shell_list, {})
        check(added and listed == added, "the user's %s list is %r, expected %r" % (shell_list, listed, added))
    check(not below(user_after, USER_CURRENT_VERSION + "propertysystem"),
          "the user's hive has a property-system key")

    check_only_type_libraries(machine_prior, machine_after)
    check(UNINSTALL_KEY not in machine_after, "an uninstaller entry for the machine")
    check_entry(expected, user_after, USER_UNINSTALL_KEY, options)


def check_removed_per_user(expected, paths):
    user_before, user_after, machine_before, machine_after = [load(p) for p in paths]
    kept = {USER_CLASSES[:-1], USER_CURRENT_VERSION + "uninstall"}
    for key in sorted(set(user_after) - set(user_before)):
        check(key in kept and not user_after[key], "left behind: %s %r" % (key, user_after[key]))
    for key in sorted(set(user_before) - set(user_after)):
        failures.append("removed although it was there before: " + key)
    for key in sorted(set(user_before) & set(user_after)):
        check(user_before[key] == user_after[key],
              "changed: %s %r -> %r" % (key, user_before[key], user_after[key]))
    check_only_type_libraries(machine_before, machine_after)


def main(argv):
    modes = ("installed", "removed", "unchanged", "type-libraries-only", "per-user",
             "removed-per-user")
    if len(argv) < 5 or argv[1] not in modes:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    if argv[1] == "per-user":
        parser = argparse.ArgumentParser(prog="registry_check.py per-user")
        parser.add_argument("exports", nargs=6)
        parser.add_argument("--platform", choices=["win32", "win64"], required=True)
        parser.add_argument("--user-programs", required=True)
        parser.add_argument("--entry", required=True)
        parser.add_argument("--entry-x86")
        parser.add_argument("--size-kib", type=int, default=0)
        parser.add_argument("pairs", nargs="*")
        options = parser.parse_intermixed_args(argv[3:])
        pairs = [pair.split("=", 1) for pair in options.pairs]
        check_per_user(expected, options.exports, options, pairs)
    elif argv[1] == "removed-per-user":
        if len(argv) != 7:
            sys.stderr.write(__doc__)
            return 2
        check_removed_per_user(expected, argv[3:7])
    elif check_views(argv, expected) is not None:
        sys.stderr.write(__doc__)
        return 2
    for failure in failures:
        print("registry_check: " + failure)
    print("registry_check %s: %s" % (argv[1], "all passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


def check_views(argv, expected):
    """The modes that compare two exports of one view; 2 for a bad command line."""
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
        return 2
    elif argv[1] == "removed":
        check_removed(before, after)
    elif argv[1] == "type-libraries-only":
        check_only_type_libraries(before, after)
    else:
        check_unchanged(before, after)
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv))
