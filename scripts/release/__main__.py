"""The release program: what `make package` and `make repository` run, every step of a
release from built trees to a signed, published tree.

Usage: python3 -B scripts/release COMMAND [ARGUMENT...]
(-B: run as a folder, Python would otherwise cache this file beside it, in the source.)
  package [DIRECTORY]            make package: every tree built, then `release` into
                                 DIRECTORY (default build/packages): release.py
  release DIRECTORY TREE...      the release of built trees, all or nothing: release.py
  pack KIND DIRECTORY [TREE...]  one package (deb, rpm, zip, msi, source, manifests, bom,
                                 sums), signed where the keys say: release.py
  keys                           proves the signing keys and says what would be signed:
                                 signing.py
  repository [PACKAGES [REPOSITORY]]  the signed apt and RPM repositories of the packages in
                                 PACKAGES (default build/packages) in REPOSITORY (default
                                 build/repository): repository.py
The parts: failures.py (the statuses below), processes.py (the tools it runs, and signals),
folders.py (the folders it writes into, the private folder put in place in one step),
release_keys.py (which gpg keys vouch), signing.py (Authenticode, gpg, the passphrase),
previous_tree.py (the last published tree, checked before use); the packing of each kind is
scripts/package.sh with packaging/KIND/ (with reproducible_zip.py here for the zip), and the
release's other files are made here by source_tarball.py, release_manifests.py and
bill_of_materials.py, which package.sh runs.

Settings come from the environment (RELEASING.md lists them). Every run ends through one
cleanup, whatever ends it, with one of the statuses in failures.py:
  0  done; also when a signal comes once the new tree is in place (make, if the signal
     reached it too, reports the signal all the same)
  1  a tool failed at its work, in its own words
  2  the program was called wrongly
  3  a tool is missing: the line names its Debian package
  4  a setting, a key or a file was refused: the line names it and says why
  129, 130, 143  a hang-up, an interrupt or a termination before the new tree was in place:
     the target is as it was"""

import os
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources

import failures  # noqa: E402
import processes  # noqa: E402
import release  # noqa: E402
import repository  # noqa: E402
import signing  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
COMMANDS = {"package": release.package_command, "release": release.release_command,
            "pack": release.pack_command, "keys": signing.keys_command,
            "repository": repository.make}


def main(arguments):
    if not arguments or arguments[0] not in COMMANDS:
        print(f"usage: {sys.argv[0]} {'|'.join(COMMANDS)} [ARGUMENT...]", file=sys.stderr)
        return failures.USAGE
    os.umask(0o022)
    return failures.run_to_end(COMMANDS[arguments[0]], ROOT, arguments[1:],
                               processes.stop_on_signals, processes.ignore_signals)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
