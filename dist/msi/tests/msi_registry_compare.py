#!/usr/bin/env python3
"""Compares the registry a Windows Installer package leaves with what the NSIS installer leaves,
from exports of one registry view each (`reg export KEY FILE /reg:32` or `/reg:64`).

  msi_registry_compare.py same NSIS.reg MSI.reg
      both installs wrote the same keys and values, apart from each installer's own records:
      the uninstall entries (NSIS's Tessary key, Windows Installer's ProductCode key) and
      Windows Installer's product, feature, component and upgrade records
  msi_registry_compare.py rows REGISTRY_TABLE.idt ARCH VIEW.reg FILE_ID=SHORT_PATH...
      every row of the package's Registry table (msiinfo export PACKAGE Registry) whose component
      is one of ARCH's (x86 or x64) is in the export of that architecture's view, with its value:
      [!FILE_ID] formatted as the file's short path, brackets unescaped, #N a DWORD
  msi_registry_compare.py entry VIEW.reg DRIVE_C ICON URL_INFO_ABOUT HELP_LINK
      Add or Remove Programs' entry of the one installed package named Tessary: its uninstall key
      holds the links (an empty one: none, or empty), and the product's ProductIcon, which
      Add or Remove Programs shows for it, names a file (C: being the folder DRIVE_C) with the
      bytes of ICON
  msi_registry_compare.py rollback CUSTOM_ACTION.idt SEQUENCE.idt
      the package's tables (msiinfo export PACKAGE CustomAction, InstallExecuteSequence): every
      deferred regsvr32 action (3106: an executable in a directory, deferred, as the system) has
      a rollback action (3362: the same, run only when the transaction is rolled back) scheduled
      right before it, with its condition, in its folder, running regsvr32 on the same module the
      other way (/u undoing a registration, none undoing a /u)
  msi_registry_compare.py removed EXPECTED.json BEFORE.reg AFTER.reg
      as registry_check.py removed, with Windows Installer's emptied record keys aside; the
      shell's shared lists that the package writes into may go if they were empty before
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import registry_check  # noqa: E402

MACHINE = "hkey_local_machine\\software\\"
CURRENT_VERSION = "microsoft\\windows\\currentversion\\"
# Each installer's own records, below the machine's Software key of either view.
RECORDS = [CURRENT_VERSION + "uninstall\\", CURRENT_VERSION + "installer", "classes\\installer"]


# The shell's lists that the registration scripts add to and never remove. Windows Installer
# removes a key that removing its component's values leaves empty, one that was there before
# included: in a fresh prefix these are empty, on a used machine they hold other programs' rows.
SHARED_LISTS = [CURRENT_VERSION + "previewhandlers", CURRENT_VERSION + "shell extensions",
                CURRENT_VERSION + "shell extensions\\approved"]


def emptied_shared_list(key, values, after):
    return not values and key not in after and any(
        key == software + shared for software in (MACHINE, MACHINE + "wow6432node\\")
        for shared in SHARED_LISTS)


def own_record(key):
    for software in (MACHINE, MACHINE + "wow6432node\\"):
        if any(key.startswith(software + record) for record in RECORDS):
            return True
    return False


def without_records(keys, empty_only=False):
    return {key: values for key, values in keys.items()
            if not own_record(key) or (empty_only and values)}


def formatted(text, short_paths):
    text = re.sub(r"\[!([A-Za-z0-9_]+)\]", lambda match: short_paths[match.group(1)], text)
    return re.sub(r"\[\\(.)\]", r"\1", text)


def check_rows(table_path, arch, keys, short_paths):
    with open(table_path, encoding="utf-8") as f:
        lines = f.read().splitlines()[3:]
    checked = 0
    for line in lines:
        _, root, key, name, value, component = line.split("\t")
        if not component.startswith("c_%s_" % arch):
            continue
        path = ("hkey_local_machine\\software\\classes\\" if root == "0" else
                "hkey_local_machine\\") + formatted(key, short_paths).lower()
        checked += 1
        if name == "-":  # removed with the product, never written
            continue
        values = keys.get(path)
        if values is None:
            registry_check.failures.append("row %s: key %s missing" % (line, path))
            continue
        if name == "*":
            continue
        if value.startswith("#") and not value.startswith("##"):
            expected = "dword:%08x" % int(value[1:])
        else:
            expected = formatted(value[1:] if value.startswith("##") else value, short_paths)
        actual = values.get(formatted(name, short_paths).lower())
        registry_check.check(actual is not None and actual.lower() == expected.lower(),
                             "row %s: %s [%s] is %r, expected %r"
                             % (line, path, name or "default", actual, expected))
    registry_check.check(checked > 0, "no row of the table is %s's" % arch)


def check_entry(keys, drive_c, icon, url_info_about, help_link):
    entries = [(key, values) for key, values in keys.items()
               if re.search(r"\\uninstall\\\{[0-9a-f-]{36}\}$", key)
               and values.get("displayname") == "Tessary"]
    products = [values for key, values in keys.items()
                if re.search(r"\\classes\\installer\\products\\[0-9a-f]{32}$", key)
                and values.get("productname") == "Tessary"]
    if len(entries) != 1 or len(products) != 1:
        registry_check.failures.append("%d uninstall entries and %d products named Tessary"
                                       % (len(entries), len(products)))
        return
    key, values = entries[0]
    for name, expected in (("urlinfoabout", url_info_about), ("helplink", help_link)):
        registry_check.check(values.get(name, "") == expected,
                             "%s [%s] is %r, expected %r" % (key, name, values.get(name), expected))
    path = products[0].get("producticon", "")
    match = re.match(r"^c:\\(.*)$", path, re.IGNORECASE)
    local = os.path.join(drive_c, *match.group(1).split("\\")) if match else None
    with open(icon, "rb") as f:
        wanted = f.read()
    shown = None
    if local and os.path.isfile(local):
        with open(local, "rb") as f:
            shown = f.read()
    registry_check.check(shown == wanted, "ProductIcon %r is not the product's icon" % path)


def table_rows(path):
    with open(path, encoding="utf-8") as f:
        return [line.split("\t") for line in f.read().splitlines()[3:] if line]


def check_rollback(actions_path, sequence_path):
    actions = {row[0]: row for row in table_rows(actions_path)}
    sequence = sorted((int(row[2]), row[0], row[1]) for row in table_rows(sequence_path))
    deferred = 0
    for index, (number, name, condition) in enumerate(sequence):
        row = actions.get(name)
        if row is None or row[1] != "3106" or "regsvr32.exe" not in row[3]:
            continue
        deferred += 1
        before = actions.get(sequence[index - 1][1]) if index else None
        undone = (row[3].replace(" /u /s ", " /s ") if " /u " in row[3]
                  else row[3].replace(" /s ", " /u /s "))
        registry_check.check(
            before is not None and before[1] == "3362" and before[2] == row[2]
            and before[3] == undone and sequence[index - 1][2] == condition,
            "%s (%s, sequence %d) has no rollback action right before it: %r"
            % (name, row[3], number, before))
    registry_check.check(deferred >= 2, "only %d deferred regsvr32 actions" % deferred)


def main(argv):
    if len(argv) >= 5 and argv[1] == "rows":
        check_rows(argv[2], argv[3], registry_check.load(argv[4]),
                   dict(pair.split("=", 1) for pair in argv[5:]))
    elif len(argv) == 4 and argv[1] == "same":
        registry_check.check_unchanged(without_records(registry_check.load(argv[2])),
                                       without_records(registry_check.load(argv[3])))
    elif len(argv) == 7 and argv[1] == "entry":
        check_entry(registry_check.load(argv[2]), *argv[3:])
    elif len(argv) == 4 and argv[1] == "rollback":
        check_rollback(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "removed":
        before = without_records(registry_check.load(argv[3]), empty_only=True)
        after = without_records(registry_check.load(argv[4]), empty_only=True)
        before = {key: values for key, values in before.items()
                  if not emptied_shared_list(key, values, after)}
        registry_check.check_removed(before, after)
    else:
        sys.stderr.write(__doc__)
        return 2
    for failure in registry_check.failures:
        print("msi_registry_compare: " + failure)
    print("msi_registry_compare %s: %s" % (argv[1], "all passed" if not registry_check.failures
                                            else "%d failed" % len(registry_check.failures)))
    return 1 if registry_check.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
