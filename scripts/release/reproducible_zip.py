"""Packs the files under a folder into a zip that is the same bytes on every machine: members
in sorted order, each with the time SOURCE_DATE_EPOCH (as UTC) and mode 0644 or 0755, all in
one folder named TOP (an entry of its own first).
Usage: python3 scripts/release/reproducible_zip.py ZIP FOLDER SOURCE_DATE_EPOCH TOP"""

import os
import sys
import time
import zipfile


def main():
    zip_path, folder, epoch, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    # Zip times are local times with two-second steps and start in 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = []
    for directory, _, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(directory, f), folder) for f in files]
    with zipfile.ZipFile(zip_path + ".part", "w") as archive:
        folder_entry = zipfile.ZipInfo(top + "/", date_time=stamp)
        folder_entry.create_system = 3
        folder_entry.external_attr = (0o040755 << 16) | 0x10  # a folder, for Unix and DOS
        archive.writestr(folder_entry, b"")
        for name in sorted(n.replace(os.sep, "/") for n in names):
            member = zipfile.ZipInfo(top + "/" + name, date_time=stamp)
            member.compress_type = zipfile.ZIP_DEFLATED
            member.create_system = 3  # Unix, so the modes below are read
            mode = 0o755 if name.endswith(".exe") else 0o644
            member.external_attr = (0o100000 | mode) << 16
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(member, source.read(), compresslevel=9)
    os.replace(zip_path + ".part", zip_path)


if __name__ == "__main__":
    main()
