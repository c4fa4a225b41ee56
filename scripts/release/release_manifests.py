"""Writes the Windows package managers' manifests for a release folder that holds the MSI
and the zip: the winget manifests (schema 1.12.0, the multi-file form the community
repository takes, in its folder layout under winget/manifests/<letter>/<Publisher>/<Name>/
<version>/: the version, the installer with the MSI and the zip, the en-US default locale and
ru-RU) and the Scoop manifest for the zip (scoop/rectangle.json). Everything they say comes
from the project's own sources: the version, the publisher, the licence (the Debian
copyright's), the descriptions (the READMEs' first paragraphs), the release notes (the
changelog's newest entry), the MSI's product and upgrade codes (its Property table, read
with msiinfo), the zip's folder, and the files' SHA-256. The installers are at
RELEASE_URL/<version>/<file>, beside the licence's text (LICENSE, copied here); the project's
home page, the winget manifests' and Scoop's, is HOME_URL. Scoop finds the newest version in
latest.json, written here too, which the release puts at RELEASE_URL/latest.json once every
file of the version is in its folder: a server lists folders by name, where 1.9.0 comes
after 1.10.0, and a folder still being uploaded is listed as well.
Usage: release_manifests.py FOLDER VERSION PUBLISHER RELEASE_URL HOME_URL SOURCE_ROOT"""

import datetime
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys
import zipfile

MANIFEST_VERSION = "1.12.0"
NAME = "Rectangle"  # the installer's ProductName, the Start-menu entry's


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest().upper()


def msi_properties(msi):
    table = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True,
                           capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def first_paragraph(readme):
    """The README's first paragraph of prose (after the title and the other language's
    link), its lines joined."""
    paragraphs = re.split(r"\n\s*\n", readme.read_text(encoding="utf-8"))
    for paragraph in paragraphs:
        text = paragraph.strip()
        if text and not text.startswith(("#", "[", "```")):
            return " ".join(text.split())
    raise SystemExit(f"{readme}: no paragraph")


def first_sentence(paragraph):
    return re.split(r"(?<=\.)\s", paragraph, maxsplit=1)[0]


def release_notes(changelog):
    """The newest changelog entry's text, its bullets joined into lines."""
    entry = changelog.read_text(encoding="utf-8").split("\n -- ", 1)[0]
    lines = entry.split("\n")[1:]
    notes, current = [], ""
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("* "):
            if current:
                notes.append(current)
            current = stripped[2:]
        elif stripped:
            current += " " + stripped
    if current:
        notes.append(current)
    return "\n".join(notes)


def copyright_line(licence_file):
    """The licence's copyright line: "Copyright (c) YEAR NAME"."""
    for line in licence_file.read_text(encoding="utf-8").splitlines():
        if line.startswith("Copyright "):
            return line.strip()
    raise SystemExit(f"{licence_file}: no copyright line")


def licence(copyright_file):
    match = re.search(r"^Files: \*\n(?:.+\n)*?License: (\S+)", copyright_file.read_text(), re.M)
    if not match:
        raise SystemExit(f"{copyright_file}: no licence for Files: *")
    return match.group(1)


def yaml_lines(value, indent):
    """`value` (a mapping, a list or a text) as YAML lines at `indent`: every text a
    double-quoted scalar (JSON's quoting, which YAML reads), a list's items at its key's
    indent, as winget's own manifests have them."""
    pad = " " * indent
    lines = []
    for key, item in value.items():
        if isinstance(item, dict):
            lines += [f"{pad}{key}:"] + yaml_lines(item, indent + 2)
        elif isinstance(item, list):
            lines.append(f"{pad}{key}:")
            for element in item:
                if isinstance(element, dict):
                    inner = yaml_lines(element, indent + 2)
                    lines += [f"{pad}- {inner[0].lstrip()}"] + inner[1:]
                else:
                    lines.append(f"{pad}- {json.dumps(element, ensure_ascii=False)}")
        else:
            lines.append(f"{pad}{key}: {json.dumps(item, ensure_ascii=False)}")
    return lines


def yaml_document(manifest_type, fields):
    """A manifest in YAML, in the order given: the same bytes from every build."""
    schema = f"https://aka.ms/winget-manifest.{manifest_type}.{MANIFEST_VERSION}.schema.json"
    return "\n".join([f"# yaml-language-server: $schema={schema}", ""] +
                     yaml_lines(fields, 0)) + "\n"


def main():
    folder, version, publisher, url, home, source = sys.argv[1:7]
    folder, source = pathlib.Path(folder), pathlib.Path(source)
    url = url.rstrip("/")
    msi = folder / f"rectangle-{version}-win64.msi"
    zip_file = folder / f"rectangle-{version}-win64.zip"
    for package in (msi, zip_file):
        if not package.exists():
            raise SystemExit(f"{package}: not there, so no manifest names it")
    properties = msi_properties(msi)
    zip_folder = f"rectangle-{version}-win64"
    inside = f"{zip_folder}/rectangle.exe"
    with zipfile.ZipFile(zip_file) as archive:
        if inside not in archive.namelist():
            raise SystemExit(f"{zip_file}: holds no {inside}")
    released = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]),
                                               datetime.timezone.utc).date().isoformat()
    publisher_part = "".join(word[:1].upper() + word[1:] for word in re.findall(r"\w+", publisher))
    identifier = f"{publisher_part}.{NAME}"
    english = first_paragraph(source / "README.md")
    russian = first_paragraph(source / "README.ru.md")
    licence_id = licence(source / "debian/copyright")
    common = {"PackageIdentifier": identifier, "PackageVersion": version}

    installer = dict(common)
    installer.update({
        "MinimumOSVersion": "10.0.0.0",
        "Commands": ["rectangle"],
        "ReleaseDate": released,
        "Installers": [
            {"Architecture": "x64", "InstallerType": "msi", "Scope": "machine",
             "InstallerUrl": f"{url}/{version}/{msi.name}", "InstallerSha256": sha256(msi),
             "InstallerSwitches": {"Silent": "/quiet /norestart",
                                   "SilentWithProgress": "/passive /norestart"},
             "UpgradeBehavior": "install",
             "ProductCode": properties["ProductCode"],
             "AppsAndFeaturesEntries": [{"DisplayName": properties["ProductName"],
                                         "Publisher": properties["Manufacturer"],
                                         "DisplayVersion": properties["ProductVersion"],
                                         "ProductCode": properties["ProductCode"],
                                         "UpgradeCode": properties["UpgradeCode"]}]},
            {"Architecture": "x64", "InstallerType": "zip", "NestedInstallerType": "portable",
             "NestedInstallerFiles": [{"RelativeFilePath": inside.replace("/", "\\"),
                                       "PortableCommandAlias": "rectangle"}],
             "InstallerUrl": f"{url}/{version}/{zip_file.name}",
             "InstallerSha256": sha256(zip_file)},
        ],
        "ManifestType": "installer", "ManifestVersion": MANIFEST_VERSION,
    })
    default_locale = dict(common)
    licence_url = f"{url}/{version}/LICENSE"
    default_locale.update({
        "PackageLocale": "en-US", "Publisher": publisher, "PublisherUrl": home,
        "PackageName": NAME, "PackageUrl": home, "License": licence_id,
        "LicenseUrl": licence_url, "Copyright": copyright_line(source / "LICENSE"),
        "ShortDescription": first_sentence(english),
        "Description": english, "Moniker": "rectangle",
        "ReleaseNotes": release_notes(source / "debian/changelog"),
        "ManifestType": "defaultLocale", "ManifestVersion": MANIFEST_VERSION,
    })
    russian_locale = dict(common)
    russian_locale.update({
        "PackageLocale": "ru-RU", "Publisher": publisher, "PackageName": NAME,
        "License": licence_id, "ShortDescription": first_sentence(russian),
        "Description": russian, "ManifestType": "locale", "ManifestVersion": MANIFEST_VERSION,
    })
    version_manifest = dict(common)
    version_manifest.update({"DefaultLocale": "en-US", "ManifestType": "version",
                             "ManifestVersion": MANIFEST_VERSION})

    place = (folder / "winget" / "manifests" / identifier[0].lower() / publisher_part / NAME /
             version)
    place.mkdir(parents=True, exist_ok=True)
    for suffix, kind, fields in (("", "version", version_manifest),
                                 (".installer", "installer", installer),
                                 (".locale.en-US", "defaultLocale", default_locale),
                                 (".locale.ru-RU", "locale", russian_locale)):
        (place / f"{identifier}{suffix}.yaml").write_text(yaml_document(kind, fields),
                                                        encoding="utf-8")

    scoop = {
        "version": version,
        "description": first_sentence(english),
        "homepage": home,
        "license": licence_id,
        "architecture": {"64bit": {"url": f"{url}/{version}/{zip_file.name}",
                                   "hash": sha256(zip_file).lower(),
                                   "extract_dir": zip_folder}},
        "bin": "rectangle.exe",
        "checkver": {"url": f"{url}/latest.json", "jsonpath": "$.version"},
        "autoupdate": {"architecture": {"64bit": {
            "url": f"{url}/$version/rectangle-$version-win64.zip",
            "extract_dir": "rectangle-$version-win64",
            "hash": {"url": "$baseurl/SHA256SUMS"}}}},
    }
    (folder / "LICENSE").write_bytes((source / "LICENSE").read_bytes())
    (folder / "latest.json").write_text(json.dumps({"version": version}) + "\n", encoding="utf-8")
    (folder / "scoop").mkdir(exist_ok=True)
    (folder / "scoop" / "rectangle.json").write_text(
        json.dumps(scoop, indent=4, ensure_ascii=False) + "\n", encoding="utf-8")
    for path in sorted(place.iterdir()):
        print(path)
    print(folder / "scoop" / "rectangle.json")
    print(folder / "LICENSE")
    print(folder / "latest.json")


if __name__ == "__main__":
    main()
