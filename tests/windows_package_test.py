#!/usr/bin/env python3
"""The Windows packages as `make package` builds them, read back without Windows: the zip's
one folder, the program's resources (version, publisher, copyright, manifest, icon) and
time stamp, and the installer's tables (icon, install location, PATH, upgrades, codes).

  windows_package_test.py ZIP MSI CHANGED_MSI RAISED_MSI ICON VERSION PUBLISHER

CHANGED_MSI is another build of VERSION with one file changed, RAISED_MSI the next version's;
ICON is the icon drawn into the Windows build tree. Needs python3-pefile and msiinfo.
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

ZIP, MSI, CHANGED_MSI, RAISED_MSI, ICON, VERSION, PUBLISHER = sys.argv[1:8]
SOURCE = pathlib.Path(__file__).resolve().parent.parent
TOP = f"rectangle-{VERSION}-win64"
EPOCH = int(subprocess.run([SOURCE / "scripts/source_date_epoch.sh"], check=True,
                           capture_output=True, text=True).stdout)
COPYRIGHT = next(line for line in (SOURCE / "LICENSE").read_text().splitlines()
                 if line.startswith("Copyright "))

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resources(pe, kind):
    """{id: bytes} of every resource of `kind`, in the order of the resource directory."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def icon_images(group, images_by_id):
    """{size: image bytes} of an icon group resource (GRPICONDIR) and its RT_ICON images."""
    count = int.from_bytes(group[4:6], "little")
    images = {}
    for index in range(count):
        entry = group[6 + 14 * index:6 + 14 * (index + 1)]
        size = entry[0] or 256
        images[size] = images_by_id[int.from_bytes(entry[12:14], "little")]
    return images


def ico_images(ico):
    """{size: image bytes} of an .ico file."""
    count = int.from_bytes(ico[4:6], "little")
    images = {}
    for index in range(count):
        entry = ico[6 + 16 * index:6 + 16 * (index + 1)]
        length = int.from_bytes(entry[8:12], "little")
        offset = int.from_bytes(entry[12:16], "little")
        images[entry[0] or 256] = ico[offset:offset + length]
    return images


def table(msi, name):
    """The rows of table `name` of `msi` as dictionaries (msiinfo's export: names, types,
    the table's own line, then the rows). The export writes a table's binary streams into a
    folder named after it, here a throwaway one."""
    with tempfile.TemporaryDirectory() as scratch:
        export = subprocess.run(["msiinfo", "export", os.path.abspath(msi), name], check=True,
                                capture_output=True, text=True, cwd=scratch).stdout
    lines = [line for line in export.splitlines() if line]
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t") + [""] * len(columns))) for line in lines[3:]]


def package_code(msi):
    info = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True,
                          text=True).stdout
    return re.search(r"Revision number \(UUID\): (\{[0-9A-F-]+\})", info).group(1)


def product_code(msi):
    return next(row["Value"] for row in table(msi, "Property") if row["Property"] == "ProductCode")


class Zip(unittest.TestCase):
    def test_unpacks_into_one_folder_named_with_the_version(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = archive.namelist()
        self.assertEqual(names, [f"{TOP}/", f"{TOP}/LICENSE.txt", f"{TOP}/README.txt",
                                 f"{TOP}/rectangle.exe"])


class ProgramResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.pe = pefile.PE(data=archive.read(f"{TOP}/rectangle.exe"))

    def test_version_numbers_and_strings_are_the_projects(self):
        numbers = [int(part) for part in VERSION.split(".")] + [0]
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        expected = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), expected)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), expected)

        tables = {}
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for strings in info.StringTable:
                    tables[strings.LangID.decode()] = {
                        key.decode(): value.decode() for key, value in strings.entries.items()}
        self.assertEqual(sorted(tables), ["040904B0", "041904B0"], "English and Russian")
        for language, strings in tables.items():
            with self.subTest(language=language):
                self.assertEqual(strings["FileVersion"], VERSION)
                self.assertEqual(strings["ProductVersion"], VERSION)
                self.assertEqual(strings["CompanyName"], PUBLISHER)
                self.assertEqual(strings["LegalCopyright"], COPYRIGHT)
                self.assertEqual(strings["OriginalFilename"], "rectangle.exe")
                self.assertEqual(strings["ProductName"], "Rectangle")
                self.assertTrue(strings["FileDescription"])
        self.assertIn("прямоугольника", tables["041904B0"]["FileDescription"])

        translations = resources(self.pe, RT_VERSION)[1][-8:]
        self.assertEqual(translations, bytes.fromhex("1904b004" "0904b004"),
                         "Russian first, then English, both UTF-16")

    def test_manifest_runs_as_the_invoker_on_windows_7_to_11_and_sets_no_code_page(self):
        manifest = ElementTree.fromstring(resources(self.pe, RT_MANIFEST)[1])
        levels = [e.get("level") for e in manifest.iter()
                  if e.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        systems = {e.get("Id") for e in manifest.iter() if e.tag.endswith("}supportedOS")}
        self.assertEqual(systems, {
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
        })
        self.assertFalse([e for e in manifest.iter() if e.tag.endswith("}activeCodePage")])

    def test_first_icon_group_is_the_drawn_icon_in_four_sizes(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        first = groups[min(groups)]
        images = icon_images(first, resources(self.pe, RT_ICON))
        self.assertEqual(sorted(images), [16, 32, 48, 256])
        self.assertEqual(images, ico_images(pathlib.Path(ICON).read_bytes()))

    def test_hardened_as_mingw_w64_can(self):
        """Address-space layout randomisation with high-entropy addresses, no execution of
        data, and the stack protector of libssp (linked in: its message is in the program)."""
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name, bit in (("DYNAMIC_BASE", 0x40), ("HIGH_ENTROPY_VA", 0x20),
                          ("NX_COMPAT", 0x100)):
            with self.subTest(flag=name):
                self.assertTrue(flags & bit)
        self.assertIn(b"*** stack smashing detected ***", self.pe.__data__)
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertNotIn("libssp-0.dll", imported, "libssp is linked in, not a DLL beside it")

    def test_time_stamp_is_the_commits(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, EPOCH)


class IconDrawing(unittest.TestCase):
    def test_the_small_sizes_are_drawn_on_their_pixel_grid(self):
        """At 16 and 32 pixels no edge is smeared: every pixel is one of the drawing's own
        colours, and the white frame is one whole pixel wide on all four sides."""
        white, colours = (0xFF, 0xFF, 0xFF, 0xFF), {
            (0, 0, 0, 0), (0xFF, 0xFF, 0xFF, 0xFF), (0x2B, 0x6C, 0xB0, 0xFF),
            (0x17, 0x3F, 0x6E, 0xFF)}
        images = ico_images(pathlib.Path(ICON).read_bytes())
        for size in (16, 32):
            with self.subTest(size=size):
                bits = images[size][40:40 + size * size * 4]  # BGRA, from the bottom row up
                rows = [[(bits[i + 2], bits[i + 1], bits[i], bits[i + 3])
                         for i in range((size - 1 - row) * size * 4,
                                        (size - row) * size * 4, 4)] for row in range(size)]
                self.assertLessEqual({pixel for row in rows for pixel in row}, colours)
                # The middle row, and a column clear of the ruler's ticks and the corner mark.
                middle, column = size // 2, size // 2 - 2
                for name, line in (("row", rows[middle]),
                                   ("column", [row[column] for row in rows])):
                    runs = [len(run) for run in "".join(
                        "W" if pixel == white else " " for pixel in line).split()]
                    self.assertEqual(runs[:1] + runs[-1:], [1, 1], name)

    def test_the_same_bytes_on_every_drawing(self):
        drawn = pathlib.Path(ICON).with_suffix(".again.ico")
        subprocess.run([sys.executable, SOURCE / "src/windows/draw_icon.py", drawn],
                       check=True)
        self.assertEqual(drawn.read_bytes(), pathlib.Path(ICON).read_bytes())
        drawn.unlink()


class InstallerTables(unittest.TestCase):
    def test_installed_programs_entry_has_the_icon_and_the_folder(self):
        self.assertEqual([row["Name"] for row in table(MSI, "Icon")], ["rectangle.ico"])
        properties = {row["Property"]: row["Value"] for row in table(MSI, "Property")}
        self.assertEqual(properties["ARPPRODUCTICON"], "rectangle.ico")
        self.assertEqual(properties["Manufacturer"], PUBLISHER)
        self.assertNotIn("ARPHELPLINK", properties)
        self.assertNotIn("ARPURLINFOABOUT", properties)
        shortcuts = table(MSI, "Shortcut")
        self.assertEqual([row["Icon_"] for row in shortcuts], ["rectangle.ico"])

        actions = {row["Action"]: row for row in table(MSI, "CustomAction")}
        location = actions["SetInstallLocation"]
        self.assertEqual(int(location["Type"]), 51, "sets a property, at once")
        self.assertEqual((location["Source"], location["Target"]),
                         ("ARPINSTALLLOCATION", "[INSTALLDIR]"))
        sequence = {row["Action"]: int(row["Sequence"])
                    for row in table(MSI, "InstallExecuteSequence")}
        self.assertLess(sequence["CostFinalize"], sequence["SetInstallLocation"])
        self.assertLess(sequence["SetInstallLocation"], sequence["RegisterProduct"])

    def test_windows_installers_validation_rules_hold(self):
        """The rules of Windows Installer's validation suite that its tables can break."""
        registry = {row["Registry"]: row for row in table(MSI, "Registry")}
        components = {row["Component"]: row for row in table(MSI, "Component")}
        features = {row["Feature"] for row in table(MSI, "Feature")}
        # The folders that are the user's own when the install is for one user.
        profile = {"ProgramMenuFolder", "StartMenuFolder", "StartupFolder", "DesktopFolder",
                   "AppDataFolder", "LocalAppDataFolder", "PersonalFolder", "FavoritesFolder",
                   "SendToFolder", "TemplateFolder", "MyPicturesFolder", "NetHoodFolder",
                   "PrintHoodFolder", "RecentFolder"}
        per_user, per_machine, either = "1", "2", "-1"  # HKCU, HKLM, HKMU
        for shortcut in table(MSI, "Shortcut"):
            with self.subTest(rule="ICE43", shortcut=shortcut["Shortcut"]):
                if shortcut["Target"] in features:
                    continue  # an advertised shortcut
                component = components[shortcut["Component_"]]
                key = registry.get(component["KeyPath"])
                self.assertIsNotNone(key, "a non-advertised shortcut's component is keyed "
                                          "by a registry value")
                self.assertIn(key["Root"], (per_user, either))
        for name, component in components.items():
            with self.subTest(rule="ICE57", component=name):
                roots = {row["Root"] for row in registry.values() if row["Component_"] == name}
                user_data = per_user in roots or component["Directory_"] in profile
                key = registry.get(component["KeyPath"])
                machine_key = (key["Root"] == per_machine if key
                               else component["Directory_"] not in profile)
                self.assertFalse(user_data and machine_key,
                                 "per-user data under a per-machine key path")
                self.assertFalse(per_user in roots and per_machine in roots)
        for action in table(MSI, "CustomAction"):
            with self.subTest(rule="ICE68", action=action["Action"]):
                kind = int(action["Type"])
                if kind & 0x800:  # no impersonation: a deferred action's alone
                    self.assertTrue(kind & 0x400, f"type {kind}: not deferred")

        # The program is a versioned file, with its version resource's version and languages;
        # a file hash is for unversioned files only.
        with zipfile.ZipFile(ZIP) as archive:
            fixed = pefile.PE(data=archive.read(f"{TOP}/rectangle.exe")).VS_FIXEDFILEINFO[0]
        resource_version = ".".join(str(part) for part in (
            fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF))
        files = {row["File"]: row for row in table(MSI, "File")}
        program = files["RectangleExe"]
        self.assertEqual((program["FileName"], program["Version"], program["Language"]),
                         ("rectangle.exe", resource_version, "1049,1033"))
        hashed = {row["File_"] for row in table(MSI, "MsiFileHash")}
        self.assertEqual(hashed, {name for name, row in files.items() if not row["Version"]})

    def test_the_folder_goes_on_the_systems_path_and_off_again(self):
        self.assertEqual(table(MSI, "Environment"), [{
            "Environment": "ProgramOnPath", "Name": "=-*PATH", "Value": "[~];[INSTALLDIR]",
            "Component_": "Program"}])
        sequence = {row["Action"]: int(row["Sequence"])
                    for row in table(MSI, "InstallExecuteSequence")}
        self.assertLess(sequence["InstallInitialize"], sequence["RemoveEnvironmentStrings"])
        self.assertLess(sequence["RemoveEnvironmentStrings"], sequence["WriteEnvironmentStrings"])
        self.assertLess(sequence["WriteEnvironmentStrings"], sequence["InstallFinalize"])

    def test_this_version_and_older_ones_are_replaced_newer_ones_refuse_it(self):
        rows = {row["ActionProperty"]: row for row in table(MSI, "Upgrade")}
        upgrade = rows["WIX_UPGRADE_DETECTED"]
        self.assertEqual((upgrade["VersionMin"], upgrade["VersionMax"]), ("", VERSION))
        self.assertTrue(int(upgrade["Attributes"]) & 0x200, "up to this version, inclusive")
        downgrade = rows["WIX_DOWNGRADE_DETECTED"]
        self.assertEqual((downgrade["VersionMin"], downgrade["VersionMax"]), (VERSION, ""))
        self.assertFalse(int(downgrade["Attributes"]) & 0x100, "above this version only")

    def test_every_changed_package_has_codes_of_its_own(self):
        codes = {msi: (package_code(msi), product_code(msi))
                 for msi in (MSI, CHANGED_MSI, RAISED_MSI)}
        packages = {package for package, _ in codes.values()}
        products = {product for _, product in codes.values()}
        self.assertEqual(len(packages), 3, codes)
        self.assertEqual(len(products), 3, codes)
        self.assertNotIn("{00000000-0000-0000-0000-000000000000}", packages | products)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
