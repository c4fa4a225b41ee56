"""Writes the release's bill of materials, rectangle-VERSION.cdx.json (CycloneDX 1.6, JSON):
the program and its version; each package file of the release folder with its SHA-256;
and what each program carries and needs, as its build tree's packaging.env says (read from
the build: the compiler, the C library's headers, the mingw-w64 headers): a Linux program
links in the C++ runtime and libgcc of the GCC it was built with and needs glibc from the
floor on; the Windows program links in that GCC's C++ runtime, libgcc and libssp, and the
mingw-w64 runtime with winpthreads. Licences are SPDX identifiers or expressions. The same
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


def library(ref, name, version, licence, description, linked=True):
    component = {"type": "library", "bom-ref": ref, "name": name, "version": version,
                 "description": description, "licenses": [licence],
                 "scope": "required"}
    component["properties"] = [{"name": "rectangle:linkage",
                                "value": "static" if linked else "dynamic"}]
    return component


def what_a_program_holds(env):
    """The libraries a tree's program carries or needs, and the package files it goes into."""
    version = env["version"]
    if env["platform"] == "windows":
        place = "windows"
        gcc = env["runtime_version"]
        held = [
            library(f"libstdc++@{place}", "libstdc++", gcc, GCC_RUNTIME,
                    f"GCC {gcc}'s C++ runtime, linked into rectangle.exe"),
            library(f"libgcc@{place}", "libgcc", gcc, GCC_RUNTIME,
                    f"GCC {gcc}'s libgcc, linked into rectangle.exe"),
            library(f"libssp@{place}", "libssp", gcc, GCC_RUNTIME,
                    f"GCC {gcc}'s stack protector and fortified calls, linked into rectangle.exe"),
            library(f"mingw-w64-runtime@{place}", "mingw-w64-runtime", env["mingw_version"],
                    {"expression": "ZPL-2.1 AND LicenseRef-public-domain"},
                    "the mingw-w64 C runtime start-up and support code, linked into "
                    "rectangle.exe (ZPL 2.1, parts in the public domain)"),
            library(f"winpthreads@{place}", "winpthreads", env["mingw_version"],
                    {"expression": "MIT AND BSD-3-Clause"},
                    "mingw-w64's POSIX threads for the C++ runtime, linked into rectangle.exe"),
        ]
        files = [f"rectangle-{version}-win64.zip", f"rectangle-{version}-win64.msi"]
        return held, files
    place = env["deb_architecture"]
    rpm_architecture = env["multiarch"].split("-", 1)[0]
    held = []
    if env["static_runtime"] == "ON":
        gcc = env["runtime_version"]
        held += [
            library(f"libstdc++@{place}", "libstdc++", gcc, GCC_RUNTIME,
                    f"GCC {gcc}'s C++ runtime, the part in use linked into the {place} program"),
            library(f"libgcc@{place}", "libgcc", gcc, GCC_RUNTIME,
                    f"GCC {gcc}'s libgcc, linked into the {place} program"),
        ]
    held.append(library(
        f"glibc@{place}", "glibc", env["glibc_floor"], {"license": {"id": "LGPL-2.1-or-later"}},
        f"the C library the {place} program needs at run time, glibc {env['glibc_floor']} or "
        f"later (built against glibc {env['glibc_built_against']})", linked=False))
    files = [f"rectangle_{version}_{place}.deb", f"rectangle-{version}-1.{rpm_architecture}.rpm"]
    return held, files


def main():
    folder, version, source, *trees = sys.argv[1:]
    folder = pathlib.Path(folder)
    description = first_sentence(first_paragraph(pathlib.Path(source) / "README.md"))
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    components, dependencies, program_files = [], [], []
    for tree in trees:
        env = settings(tree)
        held, files = what_a_program_holds(env)
        components += held
        for name in files:
            if (folder / name).exists():
                dependencies.append({"ref": f"file:{name}",
                                     "dependsOn": [c["bom-ref"] for c in held]})
    hashes = []
    for path in sorted(folder.iterdir()):
        if path.suffix in (".deb", ".rpm", ".zip", ".msi") or path.name.endswith(".tar.xz"):
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            hashes.append(f"{path.name} {digest}")
            kind = "the source" if path.name.endswith(".tar.xz") else "a package"
            components.insert(len(program_files), {
                "type": "file", "bom-ref": f"file:{path.name}", "name": path.name,
                "version": version, "description": f"{kind} of rectangle {version}",
                "hashes": [{"alg": "SHA-256", "content": digest}]})
            program_files.append(f"file:{path.name}")
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"rectangle {version}\n" + "\n".join(hashes))
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    bom = {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "component": {"type": "application", "bom-ref": "rectangle", "name": "rectangle",
                          "version": version,
                          "description": description,
                          "licenses": [{"license": {"id": "MIT"}}]},
        },
        "components": components,
        "dependencies": [{"ref": "rectangle", "dependsOn": program_files}] + dependencies,
    }
    out = folder / f"rectangle-{version}.cdx.json"
    out.write_text(json.dumps(bom, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")
    print(out)


if __name__ == "__main__":
    main()
