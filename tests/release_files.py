#!/usr/bin/env python3
"""A release folder's files for package managers and rebuilders, read back: the winget
manifests, the Scoop manifest and the bill of materials valid against their formats' own
schemas (tests/data/schemas), and true of the packages beside them (hashes, the MSI's
product and upgrade codes, the file inside the zip, the addresses under RELEASE_URL); the
source tarball's folder and version; SHA256SUMS covering every file; the READMEs'
winget commands naming the manifests' package.

  release_files.py FOLDER VERSION RELEASE_URL
"""

import functools
import hashlib
import http.server
import json
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest
import urllib.request
import warnings
import zipfile

import jsonschema
import yaml

FOLDER, VERSION, RELEASE_URL = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3].rstrip("/")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
SCHEMAS = SOURCE / "tests" / "data" / "schemas"
MSI = FOLDER / f"rectangle-{VERSION}-win64.msi"
ZIP = FOLDER / f"rectangle-{VERSION}-win64.zip"


def schema(path):
    return json.loads((SCHEMAS / path).read_text(encoding="utf-8"))


def problems(document, schema_path, also=()):
    """Every way `document` breaks the schema at `schema_path` (draft 7), whose references to
    the schemas in `also` are resolved from here, never fetched."""
    main = schema(schema_path)
    store = {schema(path)["$id"]: schema(path) for path in also}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver.from_schema(main, store=store)
        validator = jsonschema.Draft7Validator(main, resolver=resolver,
                                               format_checker=jsonschema.FormatChecker())
        return [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                for e in validator.iter_errors(document)]


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def msi_properties():
    table = subprocess.run(["msiinfo", "export", str(MSI), "Property"], check=True,
                           capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


class Winget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        found = sorted((FOLDER / "winget" / "manifests").glob(f"*/*/*/{VERSION}/*.yaml"))
        cls.manifests = {}
        for path in found:
            cls.manifests[yaml.safe_load(path.read_text(encoding="utf-8"))["ManifestType"]] = path

    def load(self, kind):
        return yaml.safe_load(self.manifests[kind].read_text(encoding="utf-8"))

    def test_the_four_manifests_are_in_the_community_repositorys_layout(self):
        self.assertEqual(sorted(self.manifests), ["defaultLocale", "installer", "locale",
                                                  "version"])
        identifier = self.load("version")["PackageIdentifier"]
        publisher, name = identifier.split(".")
        folder = (FOLDER / "winget" / "manifests" / identifier[0].lower() / publisher / name /
                  VERSION)
        for kind, path in self.manifests.items():
            self.assertEqual(path.parent, folder, kind)
            manifest = self.load(kind)
            self.assertEqual((manifest["PackageIdentifier"], manifest["PackageVersion"]),
                             (identifier, VERSION), kind)
        self.assertEqual(self.load("version")["DefaultLocale"], "en-US")
        self.assertEqual(self.load("defaultLocale")["PackageLocale"], "en-US")
        self.assertEqual(self.load("locale")["PackageLocale"], "ru-RU")
        self.assertRegex(self.load("locale")["ShortDescription"], "[а-яА-Я]")

    def test_each_is_valid_against_its_schema(self):
        for kind in self.manifests:
            with self.subTest(kind):
                self.assertEqual(problems(self.load(kind),
                                          f"winget-1.12.0/manifest.{kind}.1.12.0.json"), [])

    def test_the_default_locale_names_the_publisher_the_licence_and_the_copyright(self):
        locale = self.load("defaultLocale")
        home = locale["PackageUrl"]
        self.assertRegex(home, r"^https://[^/]+/")
        self.assertFalse(home.startswith(f"{RELEASE_URL}/"), "the home page, not the releases")
        self.assertEqual(locale["PublisherUrl"], home)
        # The licence's text is beside the packages, as the manifests' address names it.
        self.assertEqual(locale["LicenseUrl"], f"{RELEASE_URL}/{VERSION}/LICENSE")
        self.assertEqual((FOLDER / "LICENSE").read_bytes(), (SOURCE / "LICENSE").read_bytes())
        self.assertIn(locale["Copyright"], (SOURCE / "LICENSE").read_text(encoding="utf-8"))
        self.assertRegex(locale["Copyright"], r"^Copyright ")

    def test_the_installers_are_the_msi_and_the_zip_beside_them(self):
        msi, portable = self.load("installer")["Installers"]
        properties = msi_properties()
        self.assertEqual(msi["InstallerUrl"], f"{RELEASE_URL}/{VERSION}/{MSI.name}")
        self.assertEqual(msi["InstallerSha256"], sha256(MSI).upper())
        self.assertEqual(msi["ProductCode"], properties["ProductCode"])
        self.assertEqual(msi["AppsAndFeaturesEntries"][0]["UpgradeCode"], properties["UpgradeCode"])
        self.assertEqual(msi["Scope"], "machine")
        self.assertEqual(portable["InstallerUrl"], f"{RELEASE_URL}/{VERSION}/{ZIP.name}")
        self.assertEqual(portable["InstallerSha256"], sha256(ZIP).upper())
        inside = portable["NestedInstallerFiles"][0]
        with zipfile.ZipFile(ZIP) as archive:
            self.assertIn(inside["RelativeFilePath"].replace("\\", "/"), archive.namelist())
        self.assertEqual(inside["PortableCommandAlias"], "rectangle")

    def test_the_readmes_install_and_upgrade_what_the_manifests_name(self):
        identifier = self.load("version")["PackageIdentifier"]
        for readme in ("README.md", "README.ru.md"):
            text = (SOURCE / readme).read_text(encoding="utf-8")
            named = re.findall(r"^winget (?:install|upgrade) (\S+)", text, re.M)
            self.assertTrue(named, readme)
            self.assertEqual(set(named), {identifier}, readme)


class Scoop(unittest.TestCase):
    manifest = json.loads((FOLDER / "scoop" / "rectangle.json").read_text(encoding="utf-8"))

    def test_is_valid_against_its_schema(self):
        self.assertEqual(problems(self.manifest, "scoop/schema.json"), [])

    def test_names_the_zip_beside_it_and_the_program_inside(self):
        release = self.manifest["architecture"]["64bit"]
        self.assertEqual(release["url"], f"{RELEASE_URL}/{VERSION}/{ZIP.name}")
        self.assertEqual(release["hash"], sha256(ZIP))
        with zipfile.ZipFile(ZIP) as archive:
            self.assertIn(f"{release['extract_dir']}/{self.manifest['bin']}", archive.namelist())
        self.assertEqual(self.manifest["version"], VERSION)
        # The next release, found at the same address, takes this one's shape.
        update = self.manifest["autoupdate"]["architecture"]["64bit"]
        self.assertEqual(update["url"].replace("$version", VERSION), release["url"])
        self.assertEqual(self.manifest["checkver"]["url"], f"{RELEASE_URL}/latest.json")
        self.assertEqual(json.loads((FOLDER / "latest.json").read_text(encoding="utf-8")),
                         {"version": VERSION})

    def test_checkver_finds_the_newest_whatever_order_a_server_lists_folders_in(self):
        # Served as a web host serves the releases: version folders that a listing orders
        # by name (1.9.0 after 1.10.0), one of them still half uploaded, and latest.json,
        # which the release puts last. Scoop's checkver reads what the manifest says, with
        # its jsonpath (a "$.name" path here) or its regex.
        with tempfile.TemporaryDirectory() as served:
            for version in ("0.9.0", "1.10.0", "1.2.0", "1.9.0", "1.11.0-half-uploaded"):
                (pathlib.Path(served) / version).mkdir()
            (pathlib.Path(served) / "latest.json").write_text('{"version": "1.10.0"}\n')
            handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=served)
            handler.log_message = lambda *arguments: None
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            try:
                checkver = dict(self.manifest["checkver"])
                checkver["url"] = checkver["url"].replace(
                    RELEASE_URL, f"http://127.0.0.1:{server.server_port}")
                direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with direct.open(checkver["url"], timeout=10) as page:
                    text = page.read().decode()
            finally:
                server.shutdown()
                server.server_close()
        if "jsonpath" in checkver:
            self.assertRegex(checkver["jsonpath"], r"^\$\.\w+$")
            found = json.loads(text)[checkver["jsonpath"][2:]]
        else:
            matches = re.findall(checkver["regex"], text)
            found = matches[-1] if checkver.get("reverse") else matches[0]
        self.assertEqual(found, "1.10.0")


class BillOfMaterials(unittest.TestCase):
    bom = json.loads((FOLDER / f"rectangle-{VERSION}.cdx.json").read_text(encoding="utf-8"))

    def test_is_valid_against_cyclonedx_1_6(self):
        self.assertEqual(problems(self.bom, "cyclonedx-1.6/bom-1.6.schema.json",
                                  also=("cyclonedx-1.6/spdx.schema.json",
                                        "cyclonedx-1.6/jsf-0.82.schema.json")), [])

    def test_lists_every_package_and_the_source_with_its_hash(self):
        listed = {c["name"]: c["hashes"][0]["content"]
                  for c in self.bom["components"] if c["type"] == "file"}
        present = {p.name: sha256(p) for p in FOLDER.iterdir()
                   if p.suffix in (".deb", ".rpm", ".zip", ".msi") or p.name.endswith(".tar.xz")}
        self.assertEqual(listed, present)
        self.assertEqual(self.bom["metadata"]["component"]["version"], VERSION)

    def test_says_what_each_program_carries_and_needs(self):
        components = {c["bom-ref"]: c for c in self.bom["components"]}
        needs = {d["ref"]: set(d["dependsOn"]) for d in self.bom["dependencies"]}
        holds = {c["name"]: {p["name"]: p["value"] for p in c.get("properties", [])}
                 .get("rectangle:holds") for c in self.bom["components"] if c["type"] == "file"}
        for package in FOLDER.iterdir():
            if package.suffix in (".deb", ".rpm"):
                place = "arm64" if "arm64" in package.name or "aarch64" in package.name else "amd64"
                self.assertEqual(holds[package.name], f"rectangle@{place}")
                self.assertEqual(needs[f"rectangle@{place}"],
                                 {f"libstdc++@{place}", f"libgcc@{place}", f"glibc@{place}"})
                glibc = components[f"glibc@{place}"]
                self.assertNotIn("version", glibc, "no glibc ships: the floor is no version")
                self.assertIn({"name": "rectangle:oldest-version", "value": "2.17"},
                              glibc["properties"])
            elif package.suffix in (".zip", ".msi"):
                self.assertEqual(holds[package.name], "rectangle@windows")
                self.assertLessEqual({"mingw-w64-runtime@windows", "libssp@windows",
                                      "msvcrt@windows"}, needs["rectangle@windows"])
        self.assertEqual(needs["rectangle"],
                         {c for c in components if c.startswith("rectangle@")})
        self.assertIn("GCC-exception-3.1",
                      components["libstdc++@amd64"]["licenses"][0]["expression"])
        # Modelled alike, what the system provides: the C library and msvcrt.dll.
        for provided in ("glibc@amd64", "msvcrt@windows"):
            self.assertNotIn("cpe", components[provided])
            self.assertIn({"name": "rectangle:provided-by", "value": "the system"},
                          components[provided]["properties"])

    def test_the_runtimes_have_the_versions_of_the_gcc_they_came_from(self):
        for ref in ("libstdc++@amd64", "libstdc++@windows", "libssp@windows"):
            component = next(c for c in self.bom["components"] if c["bom-ref"] == ref)
            # A full GCC version (Debian's mingw-w64 g++ calls itself 12-posix, which CMake
            # reads as a 12.0.0 that never was), as the purl and the CPE say too.
            self.assertRegex(component["version"], r"^\d+\.\d+\.\d+$", ref)
            self.assertIn(f"@{component['version']}?", component["purl"], ref)
            self.assertIn(f":gcc:{component['version']}:", component["cpe"], ref)

    def test_names_its_makers_and_an_identifier_for_every_component(self):
        metadata = self.bom["metadata"]
        tool = metadata["tools"]["components"][0]
        self.assertEqual((tool["name"], tool["version"]), ("bill_of_materials.py", VERSION))
        self.assertTrue(metadata["supplier"]["name"])
        self.assertTrue(metadata["authors"][0]["name"])
        purl = re.compile(r"^pkg:[a-z][a-z0-9.+-]*/(?:[^/@?#]+/)*[^/@?#]+(?:@[^?#]+)?"
                          r"(?:\?[a-z][a-z0-9._-]*=[^&#]+(?:&[a-z][a-z0-9._-]*=[^&#]+)*)?"
                          r"(?:#[^#]+)?$")
        cpe = re.compile(r"^cpe:2\.3:[aho]:(?:[^:]+:){9}[^:]+$")
        for component in [metadata["component"], *self.bom["components"]]:
            with self.subTest(component["bom-ref"]):
                self.assertTrue("purl" in component or "cpe" in component)
                if "purl" in component:
                    self.assertRegex(component["purl"], purl)
                if "cpe" in component:
                    self.assertRegex(component["cpe"], cpe)
        refs = [c["purl"] for c in self.bom["components"] if "purl" in c]
        self.assertEqual(len(refs), len(set(refs)), "a purl names one component")


class SourceAndSums(unittest.TestCase):
    def test_the_source_tarball_holds_this_version_under_its_folder(self):
        with tarfile.open(FOLDER / f"rectangle-{VERSION}.tar.xz") as tar:
            names = tar.getnames()
            self.assertTrue(all(n.startswith(f"rectangle-{VERSION}") for n in names))
            project = tar.extractfile(f"rectangle-{VERSION}/CMakeLists.txt").read().decode()
            self.assertIn(f"project(rectangle VERSION {VERSION} ", project)
            time = tar.extractfile(f"rectangle-{VERSION}/packaging/commit_time").read()
            self.assertRegex(time.decode(), r"^\d+\n$")

    def test_sha256sums_covers_every_file_of_the_release(self):
        listed = {line.split("  ", 1)[1] for line in
                  (FOLDER / "SHA256SUMS").read_text().splitlines()}
        present = {p.relative_to(FOLDER).as_posix() for p in FOLDER.rglob("*") if p.is_file()}
        self.assertEqual(listed, {p for p in present
                                  if p != "SHA256SUMS" and not p.endswith(".asc")})
        subprocess.run(["sha256sum", "-c", "--quiet", "SHA256SUMS"], cwd=FOLDER, check=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
