#!/usr/bin/env python3
"""Writes the WiX source of Tessary's Windows Installer package of one architecture, and the
custom actions and launch condition that wixl has no elements for, as table archives (.idt) and
SQL statements for msibuild.

  make_wxs.py OUT_DIR --arch x86|x64 --version V --manufacturer NAME --upgrade-code GUID
              --icon ICO [--url-info-about URL] [--help-link URL] [--fail-at-end]
              --folder ARCH=DIR... --file NAME...

The package installs per machine. x86: the 32-bit folder into Program Files\\Tessary, on 32-bit
Windows only (as the NSIS installer does there). x64: the 64-bit folder into Program Files\\Tessary
and the 32-bit one into Program Files (x86)\\Tessary, both registered, as the NSIS installer does on
64-bit Windows. Every file is a component of its own, keyed by its file, whose id is
f_<arch>_<name>; the registry rows of each module (Registry.idt) belong to the module's component.
Add or Remove Programs shows ICO as the product's icon (ARPPRODUCTICON) and the links when given
(ARPURLINFOABOUT, ARPHELPLINK). --fail-at-end, for tests only, adds a last deferred action that
fails when the property TESSARY_TEST_FAIL is set (msiexec ... TESSARY_TEST_FAIL=1), so that an
install is rolled back after the registration, an uninstall after the unregistration.

Writes OUT_DIR/tessary.wxs, CustomAction.idt, LaunchCondition.idt and sequence.sql.
"""

import argparse
import os
import pathlib
import re
import uuid
from xml.sax.saxutils import quoteattr

# The modules whose own registration code registers what the Registry table cannot hold: the
# menu module registers its type library and calls its siblings' (probex.dll's and kelinfo.dll's)
# registration, kelshell.dll registers the property schema. The order is the NSIS installer's.
SELF_REGISTERED = ("TessaryMenu.dll", "kelshell.dll")


def file_id(arch, name):
    return "f_%s_%s" % (arch, re.sub(r"[^A-Za-z0-9_]", "_", name))


def component_id(arch, name):
    return "c_%s_%s" % (arch, re.sub(r"[^A-Za-z0-9_]", "_", name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir", type=pathlib.Path)
    parser.add_argument("--arch", choices=("x86", "x64"), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--manufacturer", required=True)
    parser.add_argument("--upgrade-code", required=True)
    parser.add_argument("--icon", type=pathlib.Path, required=True)
    parser.add_argument("--url-info-about")
    parser.add_argument("--help-link")
    parser.add_argument("--fail-at-end", action="store_true")
    parser.add_argument("--folder", action="append", default=[])
    parser.add_argument("--file", action="append", default=[])
    args = parser.parse_args()
    folders = dict(item.split("=", 1) for item in args.folder)
    # Component GUIDs stay the same from version to version: they name the file's place.
    namespace = uuid.UUID(args.upgrade_code)

    # (architecture, directory id, parent directory id, 64-bit)
    layout = [("x86", "INSTALLDIR", "ProgramFilesFolder", False)]
    if args.arch == "x64":
        layout = [("x64", "INSTALLDIR", "ProgramFiles64Folder", True),
                  ("x86", "INSTALLDIR32", "ProgramFilesFolder", False)]

    directories, refs = [], []
    for arch, directory, parent, win64 in layout:
        components = []
        for name in args.file:
            guid = str(uuid.uuid5(namespace, arch + "/" + name)).upper()
            # wixl takes a file's source relative to the directory it runs in, the WiX source's.
            source = os.path.relpath(pathlib.Path(folders[arch]) / name, args.out_dir)
            components.append(
                '          <Component Id="%s" Guid="%s"%s>\n'
                '            <File Id="%s" Name="%s" Source="%s" KeyPath="yes"/>\n'
                '          </Component>\n'
                % (component_id(arch, name), guid, ' Win64="yes"' if win64 else "",
                   file_id(arch, name), name, source))
            refs.append('      <ComponentRef Id="%s"/>\n' % component_id(arch, name))
        directories.append(
            '      <Directory Id="%s">\n        <Directory Id="%s" Name="Tessary">\n%s'
            '        </Directory>\n      </Directory>\n' % (parent, directory, "".join(components)))

    # Windows Installer keeps the icon in its own folder for the uninstall entry's DisplayIcon;
    # the Icon table's name keeps the file's extension, which Windows goes by.
    properties = ['    <Icon Id="tessary.ico" SourceFile=%s/>\n'
                  % quoteattr(os.path.relpath(args.icon, args.out_dir)),
                  '    <Property Id="ARPPRODUCTICON" Value="tessary.ico"/>\n']
    for name, value in (("ARPURLINFOABOUT", args.url_info_about), ("ARPHELPLINK", args.help_link)):
        if value:
            properties.append('    <Property Id="%s" Value=%s/>\n' % (name, quoteattr(value)))

    (args.out_dir / "tessary.wxs").write_text(
        '<?xml version="1.0" encoding="utf-8"?>\n'
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">\n'
        '  <Product Id="*" Name="Tessary" Language="1033" Version="%s" Manufacturer="%s"'
        ' UpgradeCode="%s">\n'
        '    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>\n'
        '    <MajorUpgrade DowngradeErrorMessage="A newer version of Tessary is already installed."/>\n'
        '    <Media Id="1" Cabinet="tessary.cab" EmbedCab="yes"/>\n%s'
        '    <Directory Id="TARGETDIR" Name="SourceDir">\n%s    </Directory>\n'
        '    <Feature Id="Tessary" Level="1">\n%s    </Feature>\n'
        '  </Product>\n</Wix>\n'
        % (args.version, args.manufacturer, args.upgrade_code, "".join(properties), "".join(directories),
           "".join(refs)), encoding="utf-8")

    # Type 34 (an executable in a directory: Source the working directory, Target the command
    # line), deferred (1024) and run as the system rather than the user (2048): the classes
    # root's machine half and HKLM are written with the installation's own rights. Each deferred
    # action has a rollback action (256 more) scheduled just before it, which Windows Installer
    # runs only when the transaction fails after it: regsvr32 /u undoes a registration, regsvr32
    # a removal (the rollback restores the files and rows first, since rollback runs backwards).
    # Source is only the working directory, which regsvr32 and whatever it starts inherit (under
    # Wine, SHChangeNotify starts a menu builder that may outlive regsvr32): the root folder
    # (TARGETDIR), never a folder that RemoveFiles is to remove while such a process holds it.
    deferred, rollback = 3106, 3362

    def regsvr32(arch, win64, name, unregister):
        system = "[System64Folder]" if win64 else "[SystemFolder]"
        return '"%sregsvr32.exe" %s/s "[#%s]"' % (system, "/u " if unregister else "",
                                                  file_id(arch, name))

    def stem(name):
        return re.sub(r"[^A-Za-z0-9]", "", name.rsplit(".", 1)[0])

    # (action, type, directory, command line, condition, sequence)
    actions = []

    def schedule(verb, modules, unregister, condition, sequence):
        """Each module's deferred regsvr32 action of every architecture, its rollback first."""
        for name in modules:
            for arch, _, _, win64 in layout:
                action = "%s%s_%s" % (verb, stem(name), arch)
                actions.append(("Undo" + action, rollback, "TARGETDIR",
                                regsvr32(arch, win64, name, not unregister), condition, sequence))
                actions.append((action, deferred, "TARGETDIR", regsvr32(arch, win64, name, unregister),
                                condition, sequence + 1))
                sequence += 2

    schedule("Register", SELF_REGISTERED, False, 'NOT REMOVE~="ALL"', 5001)
    # Unregistration goes module by module in the opposite order, 64-bit first.
    schedule("Unregister", reversed(SELF_REGISTERED), True, 'REMOVE~="ALL"', 2500)
    if args.fail_at_end:
        # After every registration or removal, before InstallFinalize (6600) ends the
        # transaction; in the root folder (TARGETDIR), which is there whatever was removed.
        actions.append(("FailForTest", deferred, "TARGETDIR", '"[SystemFolder]cmd.exe" /c exit 1',
                        "TESSARY_TEST_FAIL", 6500))
    (args.out_dir / "CustomAction.idt").write_text(
        "Action\tType\tSource\tTarget\tExtendedType\ns72\ti2\tS72\tS255\tI4\n"
        "CustomAction\tAction\n"
        + "".join("%s\t%d\t%s\t%s\t\n" % action[:4] for action in actions), encoding="utf-8")

    # Registration follows the Registry table's rows (WriteRegistryValues, 5000); unregistration
    # comes before they go (RemoveRegistryValues, 2600), while the files are still there.
    # wixl sequences the registry actions only for its own registry elements, and this source
    # has none: the Registry table comes from the registration scripts.
    statements = ["INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('%s', %d)"
                  % action for action in (("RemoveRegistryValues", 2600),
                                          ("WriteRegistryValues", 5000))]
    for action, _, _, _, condition, number in actions:
        statements.append("INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`)"
                          " VALUES ('%s', '%s', %d)" % (action, condition, number))
    (args.out_dir / "sequence.sql").write_text("\n".join(statements) + "\n", encoding="utf-8")

    conditions = []
    if args.arch == "x86":
        conditions.append("NOT VersionNT64\tThis package is for 32-bit Windows: on 64-bit Windows,"
                          " install the x64 package, which holds both architectures.")
    (args.out_dir / "LaunchCondition.idt").write_text(
        "Condition\tDescription\ns255\tl255\nLaunchCondition\tCondition\n"
        + "".join(row + "\n" for row in conditions), encoding="utf-8")


if __name__ == "__main__":
    main()
