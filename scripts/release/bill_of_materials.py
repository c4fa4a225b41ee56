"""Writes the release's bill of materials, rectangle-VERSION.cdx.json (CycloneDX 1.6, JSON),
for scanners as much as for people: who made it (metadata's tools, supplier and authors);
each package file of the release folder with its SHA-256 and its identifier (purl: the .deb's
and the RPM's their ecosystems', the others generic, with their checksums), and the program
each holds; and for each program (one a build tree: packaging.env says what the build read
from the compiler, the C library's headers and the mingw-w64 headers), what it carries and
what it needs. A Linux program links in the C++ runtime and libgcc of the GCC it was built
with; the Windows program also libssp, and the mingw-w64 runtime with winpthreads: each by
the version of what it came from, with a purl and a CPE. What a program takes from the system
it runs on, glibc or msvcrt.dll, is modelled alike: no version, since none ships (how old a
glibc will do is a property), and no CPE, which a scanner would take for one. The dependencies
go from the program to what it needs. Licences are SPDX identifiers or expressions. The same
bytes from every build of a commit: its time is SOURCE_DATE_EPOCH and its serial number is
made from the version and the files' hashes.
Usage: bill_of_materials.py FOLDER VERSION SOURCE_ROOT TREE..."""

import datetime
import hashlib
import json
import os
import pathlib
import shlex
import sys
import uuid
from urllib.parse import quote

# (Imported from beside this file, and never cached there: no run writes into the source.)
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).parent))
from release_manifests import first_paragraph, first_sentence  # noqa: E402

GCC_RUNTIME = {"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}


def settings(tree):
    """packaging.env's NAME=value lines (single-quoted shell words), as a mapping."""
    values = {}
    for line in (pathlib.Path(tree) / "packaging.env").read_text(encoding="utf-8").split("\n"):
        if line and not line.startswith("#") and "=" in line:
            name, _, value = line.partition("=")
            words = shlex.split(value)
            values[name] = words[0] if words else ""
    return values


def platform_of(ref):
    """The program a component of `ref` (name@platform) belongs to: one purl a component."""
    return ref.split("@", 1)[1]


def gcc_part(ref, name, gcc, date, description):
    """A library of GCC's runtime that a program links in: named by GCC's version, which is
    what a scanner matches (its vulnerabilities are filed under gcc)."""
    component = {"type": "library", "bom-ref": ref, "name": name, "version": gcc,
                 "description": description, "licenses": [GCC_RUNTIME], "scope": "required",
                 "purl": f"pkg:generic/gnu/gcc@{gcc}?platform={platform_of(ref)}#{quote(name)}",
                 "cpe": f"cpe:2.3:a:gnu:gcc:{gcc}:*:*:*:*:*:*:*",
                 "properties": [{"name": "rectangle:linkage", "value": "static"}]}
    if date:
        component["properties"].append({"name": "rectangle:libstdc++-date", "value": date})
    return component


def mingw_part(ref, name, version, licence, description):
    return {"type": "library", "bom-ref": ref, "name": name, "version": version,
            "description": description, "licenses": [licence], "scope": "required",
            "purl": f"pkg:generic/mingw-w64/{name}@{version}?platform={platform_of(ref)}",
            "cpe": f"cpe:2.3:a:mingw-w64:mingw-w64:{version}:*:*:*:*:*:*:*",
            "properties": [{"name": "rectangle:linkage", "value": "static"}]}


def from_the_system(ref, name, purl, licence, description, needed):
    """What a program takes from the system it runs on (the C library): no version, since
    none ships, and no CPE, which a scanner would read as one; how old a one will do is a
    property."""
    return {"type": "library", "bom-ref": ref, "name": name, "description": description,
            "licenses": [licence], "scope": "required",
            "purl": f"{purl}?platform={platform_of(ref)}",
            "properties": [{"name": "rectangle:linkage", "value": "dynamic"},
                           {"name": "rectangle:provided-by", "value": "the system"}] + needed}


def what_a_program_holds(env):
    """The libraries a tree's program carries or needs, and the package files it goes into."""
    version = env["version"]
    gcc, date = env["runtime_version"], env.get("runtime_date", "")
    if env["platform"] == "windows":
        place = "windows"
        held = [
            gcc_part(f"libstdc++@{place}", "libstdc++", gcc, date,
                     f"GCC {gcc}'s C++ runtime, linked into rectangle.exe"),
            gcc_part(f"libgcc@{place}", "libgcc", gcc, date,
                     f"GCC {gcc}'s libgcc, linked into rectangle.exe"),
            gcc_part(f"libssp@{place}", "libssp", gcc, date,
                     f"GCC {gcc}'s stack protector and fortified calls, linked into "
                     "rectangle.exe"),
            mingw_part(f"mingw-w64-runtime@{place}", "mingw-w64-runtime", env["mingw_version"],
                       {"expression": "ZPL-2.1 AND LicenseRef-public-domain"},
                       "the mingw-w64 C runtime start-up and support code, linked into "
                       "rectangle.exe (ZPL 2.1, parts in the public domain)"),
            mingw_part(f"winpthreads@{place}", "winpthreads", env["mingw_version"],
                       {"expression": "MIT AND BSD-3-Clause"},
                       "mingw-w64's POSIX threads for the C++ runtime, linked into "
                       "rectangle.exe"),
            from_the_system(f"msvcrt@{place}", "msvcrt", "pkg:generic/microsoft/msvcrt",
                            {"expression": "LicenseRef-Windows"},
                            "the C runtime of Windows, msvcrt.dll, which rectangle.exe imports",
                            []),
        ]
        files = [f"rectangle-{version}-win64.zip", f"rectangle-{version}-win64.msi"]
        return place, held, files
    place = env["deb_architecture"]
    rpm_architecture = env["multiarch"].split("-", 1)[0]
    held = []
    if env["static_runtime"] == "ON":
        held += [
            gcc_part(f"libstdc++@{place}", "libstdc++", gcc, date,
                     f"GCC {gcc}'s C++ runtime, the part in use linked into the {place} "
                     "program"),
            gcc_part(f"libgcc@{place}", "libgcc", gcc, date,
                     f"GCC {gcc}'s libgcc, linked into the {place} program"),
        ]
    held.append(from_the_system(
        f"glibc@{place}", "glibc", "pkg:generic/gnu/glibc",
        {"license": {"id": "LGPL-2.1-or-later"}},
        f"the C library the {place} program needs at run time, glibc {env['glibc_floor']} or "
        f"later (built against glibc {env['glibc_built_against']})",
        [{"name": "rectangle:oldest-version", "value": env["glibc_floor"]},
         {"name": "rectangle:built-against", "value": env["glibc_built_against"]}]))
    files = [f"rectangle_{version}_{place}.deb", f"rectangle-{version}-1.{rpm_architecture}.rpm"]
    return place, held, files


def file_purl(name, version, digest):
    """A release file's own identifier: the .deb's and the RPM's their ecosystems', the
    others generic, each with its checksum."""
    checksum = f"checksum=sha256:{digest}"
    if name.endswith(".deb"):
        architecture = name.rsplit("_", 1)[1][:-len(".deb")]
        return f"pkg:deb/rectangle@{version}?arch={architecture}&{checksum}"
    if name.endswith(".rpm"):
        architecture = name.rsplit(".", 2)[1]
        return f"pkg:rpm/rectangle@{version}-1?arch={architecture}&{checksum}"
    return f"pkg:generic/rectangle@{version}?{checksum}"


def main():
    folder, version, source, *trees = sys.argv[1:]
    folder = pathlib.Path(folder)
    description = first_sentence(first_paragraph(pathlib.Path(source) / "README.md"))
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    publisher = "Rectangle developers"
    components, dependencies, files_of = [], [], {}
    programs = []
    for tree in trees:
        env = settings(tree)
        publisher = env.get("publisher") or publisher
        place, held, files = what_a_program_holds(env)
        program = f"rectangle@{place}"
        programs.append(program)
        components.append({"type": "application", "bom-ref": program, "name": "rectangle",
                           "version": version, "purl": f"pkg:generic/rectangle@{version}"
                           f"?platform={place}",
                           "description": f"the {place} program of rectangle {version}"})
        components += held
        dependencies.append({"ref": program, "dependsOn": [c["bom-ref"] for c in held]})
        for name in files:
            files_of[name] = program
    hashes = []
    files = []
    for path in sorted(folder.iterdir()):
        if path.suffix in (".deb", ".rpm", ".zip", ".msi") or path.name.endswith(".tar.xz"):
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            hashes.append(f"{path.name} {digest}")
            kind = "the source" if path.name.endswith(".tar.xz") else "a package"
            component = {
                "type": "file", "bom-ref": f"file:{path.name}", "name": path.name,
                "version": version, "description": f"{kind} of rectangle {version}",
                "purl": file_purl(path.name, version, digest),
                "hashes": [{"alg": "SHA-256", "content": digest}]}
            if path.name in files_of:
                component["properties"] = [{"name": "rectangle:holds",
                                            "value": files_of[path.name]}]
            files.append(component)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"rectangle {version}\n" + "\n".join(hashes))
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    supplier = {"name": publisher}
    bom = {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [{
                "type": "application", "name": "bill_of_materials.py", "version": version,
                "supplier": supplier,
                "description": f"rectangle {version}'s release script that writes this bill"}]},
            "authors": [{"name": publisher}],
            "supplier": supplier,
            "component": {"type": "application", "bom-ref": "rectangle", "name": "rectangle",
                          "version": version, "supplier": supplier,
                          "purl": f"pkg:generic/rectangle@{version}",
                          "description": description,
                          "licenses": [{"license": {"id": "MIT"}}]},
        },
        "components": files + components,
        "dependencies": [{"ref": "rectangle", "dependsOn": programs}] + dependencies,
    }
    out = folder / f"rectangle-{version}.cdx.json"
    out.write_text(json.dumps(bom, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")
    print(out)


if __name__ == "__main__":
    main()
