"""Unit tests of the release program (scripts/release) over small fixtures made here: a
throwaway GnuPG home with a release key, an earlier key revoked since, an expired one, a
third party's key and two keys of one name; and an apt and an RPM tree written by hand, as
small as shows each fault. What a real client makes of the trees is the end-to-end test
package_repositories' part.
Usage: release_program_test.py WORKDIR   (unittest's own options may follow)"""

import gzip
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(SOURCE / "scripts/release"))

import failures  # noqa: E402
import folders  # noqa: E402
import previous_tree  # noqa: E402
import release_keys  # noqa: E402
import repository  # noqa: E402
import signing  # noqa: E402

WORK = pathlib.Path(sys.argv.pop(1)).resolve() if __name__ == "__main__" else None


def gpg(*arguments, check=True):
    return subprocess.run(["gpg", "--batch", "--quiet", *arguments], check=check,
                          capture_output=True, env={**os.environ, "LC_ALL": "C"})


def fingerprint_of(name):
    listing = gpg("--with-colons", "--list-keys", name).stdout.decode()
    return next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))


def new_key(name, *before):
    gpg(*before, "--passphrase", "", "--quick-gen-key", name, "rsa2048", "sign", "1d")
    return fingerprint_of(name.split("<")[1].rstrip(">"))


# A time when the key made then was valid, a day before it expired.
LONG_AGO = ("--faked-system-time", "20200101T000000")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Keys(unittest.TestCase):
    """The GnuPG home every case shares, made once."""

    @classmethod
    def setUpClass(cls):
        cls.work = WORK / cls.__name__
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        home = cls.work / "gnupg"
        if len(os.fsencode(home)) > 80:  # the agent's sockets must fit in 107 bytes
            home = pathlib.Path(tempfile.mkdtemp(prefix="rectangle-keys."))
        home.mkdir(mode=0o700, exist_ok=True)
        cls.home = home
        os.environ["GNUPGHOME"] = str(home)
        cls.release = new_key("Release <release@rectangle.invalid>")
        cls.third = new_key("Someone else <someone@rectangle.invalid>")
        cls.revoked = new_key("Old <old@rectangle.invalid>")
        # What the earlier key signed while it was valid; then it is revoked.
        cls.before_revocation = cls.work / "signed-before-revocation"
        cls.before_revocation.write_text("vouched for\n")
        gpg("--local-user", cls.revoked, "--armor", "--detach-sign", "--output",
            f"{cls.before_revocation}.asc", str(cls.before_revocation))
        revocation = (home / "openpgp-revocs.d" / f"{cls.revoked}.rev").read_text()
        (cls.work / "old.rev").write_text(revocation.replace(":-----BEGIN", "-----BEGIN"))
        gpg("--import", str(cls.work / "old.rev"))
        cls.expired = new_key("Expired <expired@rectangle.invalid>", *LONG_AGO)
        new_key("Twin <twin@rectangle.invalid>")
        new_key("Twin again <twin@rectangle.invalid>")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], check=False)
        if not cls.home.is_relative_to(cls.work):
            shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        os.environ["RECTANGLE_GPG_KEY"] = self.release
        os.environ.pop("RECTANGLE_GPG_EARLIER_KEYS", None)
        self.folder = self.work / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir()

    def keys(self):
        keys = release_keys.ReleaseKeys("test")
        keys.make_trusted_keyring(self.folder)
        return keys

    def signed(self, key, text, clear=True):
        path = self.folder / f"signed-{key[-8:]}"
        path.write_text(text)
        output = pathlib.Path(f"{path}.{'clear' if clear else 'asc'}")
        gpg("--yes", "--local-user", key, "--clearsign" if clear else "--detach-sign",
            "--armor", "--output", str(output), str(path))
        return path, output


class ReleaseKeyNames(Keys):
    def test_a_name_must_resolve_to_exactly_one_key(self):
        for setting, value, said in [
                ("RECTANGLE_GPG_KEY", "twin@rectangle.invalid", "names 2 secret keys"),
                ("RECTANGLE_GPG_KEY", "nobody@rectangle.invalid", "no secret key"),
                ("RECTANGLE_GPG_EARLIER_KEYS", "twin@rectangle.invalid", "names 2 public keys"),
                ("RECTANGLE_GPG_EARLIER_KEYS", "nobody@rectangle.invalid", "no public key")]:
            with self.subTest(setting=setting, value=value):
                os.environ[setting] = value
                with self.assertRaises(failures.Refused) as refusal:
                    release_keys.ReleaseKeys("test")
                self.assertIn(f"{setting}: ", refusal.exception.message)
                self.assertIn(said, refusal.exception.message)
                self.setUp()


class WhoVouches(Keys):
    def test_only_release_keys_that_count_vouch(self):
        for signer, earlier, counts in [
                (self.release, "", True),
                (self.third, "", False),  # in the home, not a release key
                (self.revoked, self.revoked, False),  # an earlier key, revoked since
                (self.expired, self.expired, False)]:  # an earlier key that has expired
            with self.subTest(signer=signer):
                os.environ["RECTANGLE_GPG_EARLIER_KEYS"] = earlier
                keys = self.keys()
                if signer == self.revoked:
                    signed = self.before_revocation
                    signature = pathlib.Path(f"{signed}.asc")
                elif signer == self.expired:
                    path = self.folder / "made-before"
                    path.write_text("signed while the key was valid\n")
                    gpg("--yes", *LONG_AGO, "--local-user", signer, "--armor",
                        "--detach-sign", "--output", f"{path}.asc", str(path))
                    signed, signature = path, pathlib.Path(f"{path}.asc")
                else:
                    signed, signature = self.signed(signer, "vouched for\n", clear=False)
                if counts:
                    keys.verify(signature, signed)
                else:
                    with self.assertRaises(failures.Refused) as refusal:
                        keys.verify(signature, signed)
                    self.assertIn("is signed by no release key that counts",
                                  refusal.exception.message)


class AptTree(Keys):
    """A previous apt tree of one package, signed by `signer`; `spoil` changes it first."""

    def make_tree(self, signer=None, filename="pool/main/r/rectangle/rectangle_1.0.0_amd64.deb",
                  listed_size=None, spoil=None):
        tree = self.folder / "tree"
        package = tree / "deb" / filename
        if ".." not in filename and not filename.startswith("/"):
            package.parent.mkdir(parents=True)
            package.write_bytes(b"a package\n")
        (tree / "deb/pool").mkdir(parents=True, exist_ok=True)
        (tree / "rpm/packages").mkdir(parents=True)
        data = b"a package\n"
        index = tree / "deb/dists/stable/main/binary-amd64"
        index.mkdir(parents=True)
        packages = (f"Package: rectangle\nVersion: 1.0.0\nFilename: {filename}\n"
                    f"Size: {listed_size or len(data)}\nSHA256: {sha256(data)}\n\n").encode()
        (index / "Packages").write_bytes(packages)
        release = (f"Date: Thu, 31 Dec 2026 00:00:00 UTC\nSHA256:\n {sha256(packages)} "
                   f"{len(packages)} main/binary-amd64/Packages\n")
        (tree / "deb/dists/stable/Release").write_text(release)
        if spoil:
            spoil(tree)
        gpg("--yes", "--local-user", signer or self.release, "--clearsign", "--output",
            str(tree / "deb/dists/stable/InRelease"), str(tree / "deb/dists/stable/Release"))
        return tree

    def check(self, tree):
        copies = self.folder / "copies"
        copies.mkdir(exist_ok=True)
        checked = previous_tree.PreviousTree(tree, copies, self.keys(), "rpmkeys", copies / "rpmdb")
        checked.walk()
        checked.check_apt()
        return checked

    def test_what_the_signed_index_lists_is_carried_and_nothing_else(self):
        def plant(tree):
            for folder in ("main/binary-amd64", "main/binary-evil"):
                planted = tree / f"deb/dists/stable/{folder}/by-hash/SHA256"
                planted.mkdir(parents=True)
                (planted / sha256(b"planted\n")).write_bytes(b"planted\n")
        checked = self.check(self.make_tree(spoil=plant))
        self.assertEqual([package.relative for package in checked.packages],
                         ["deb/pool/main/r/rectangle/rectangle_1.0.0_amd64.deb"])
        self.assertEqual([index.relative for index in checked.apt_indices],
                         ["deb/dists/stable/main/binary-amd64/Packages"])
        self.assertEqual(checked.release_date, 1798675200)
        self.assertFalse(list((self.folder / "copies").rglob("*" + sha256(b"planted\n"))))

    def test_refused_in_one_line_naming_the_file(self):
        def symlinked(tree):
            (tree / "deb/pool/elsewhere.deb").symlink_to("/etc/hostname")

        def unlisted(tree):
            (tree / "deb/pool/main/r/rectangle/rectangle_9.9.9_amd64.deb").write_bytes(b"x")

        def sparse(tree):
            with open(tree / "deb/pool/huge.deb", "wb") as file:
                file.truncate(6 << 30)
        for name, arguments, said in [
                ("a third party's signature", {"signer": self.third}, "no release key"),
                ("a Filename outside the pool", {"filename": "/etc/hostname"},
                 "'/etc/hostname', which is not a file within pool/"),
                ("a Filename that climbs out", {"filename": "pool/../../etc/hostname"},
                 "which is not a file within pool/"),
                ("a package larger than listed", {"listed_size": 4}, "its size differs"),
                ("a symlink", {"spoil": symlinked}, "elsewhere.deb is a symlink"),
                ("a package no index lists", {"spoil": unlisted}, "9.9.9_amd64.deb is in no"),
                ("a tree too large to copy", {"spoil": sparse}, "holds more than 4 GiB")]:
            with self.subTest(name):
                self.setUp()
                with self.assertRaises(failures.Refused) as refusal:
                    self.check(self.make_tree(**arguments))
                self.assertIn(said, refusal.exception.message)
                self.assertNotIn("\n", refusal.exception.message)

    def test_a_metadata_location_outside_the_tree_is_refused_and_nothing_written(self):
        tree = self.make_tree()
        repodata = tree / "rpm/repodata"
        repodata.mkdir()
        primary = gzip.compress(b"<metadata/>", mtime=0)
        (self.folder / "planted").write_bytes(primary)
        (repodata / "repomd.xml").write_text(
            '<repomd xmlns="http://linux.duke.edu/metadata/repo"><revision>1</revision>'
            '<data type="primary"><checksum type="sha256">' + sha256(primary) +
            '</checksum><location href="repodata/../../../planted"/><size>' +
            str(len(primary)) + '</size></data></repomd>')
        gpg("--yes", "--local-user", self.release, "--armor", "--detach-sign", "--output",
            str(repodata / "repomd.xml.asc"), str(repodata / "repomd.xml"))
        checked = self.check(tree)
        before = set(self.folder.rglob("*"))
        with self.assertRaises(failures.Refused) as refusal:
            checked.check_rpm()
        self.assertIn("names 'repodata/../../../planted', which is not a file within repodata/",
                      refusal.exception.message)
        # Only the signed file and its signature were copied, into the run's own folder.
        written = {path.relative_to(self.folder).as_posix() for path in
                   set(self.folder.rglob("*")) - before if path.is_file()}
        self.assertEqual(written, {"copies/rpm/repodata/repomd.xml",
                                   "copies/rpm/repodata/repomd.xml.asc"})


class Dates(unittest.TestCase):
    def test_a_tree_is_never_older_than_the_one_before(self):
        for previous, now, expected in [(None, 100, 100), (50, 100, 100), (100, 100, 101),
                                        (200, 100, 201)]:
            with self.subTest(previous=previous, now=now):
                self.assertEqual(repository.forward_of(previous, now), expected)


class SigningSettings(unittest.TestCase):
    def setUp(self):
        self.folder = WORK / "SigningSettings" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        os.environ["TMPDIR"] = str(self.folder)

    def tearDown(self):
        os.environ.pop("TMPDIR", None)
        os.environ.pop("RECTANGLE_TIMESTAMP_TIMEOUT", None)
        os.environ.pop("RECTANGLE_SIGN_PASS_FILE", None)

    def test_the_time_stamp_limit_is_whole_seconds_from_1_to_3600(self):
        for said, seconds in [(None, 60), ("", 60), ("1", 1), ("3600", 3600), ("0060", 60),
                              ("0", None), ("00", None), ("000", None), ("3601", None),
                              ("1" * 23, None), ("1.5", None), ("-1", None), (" 5", None)]:
            with self.subTest(said=said):
                os.environ.pop("RECTANGLE_TIMESTAMP_TIMEOUT", None)
                if said is not None:
                    os.environ["RECTANGLE_TIMESTAMP_TIMEOUT"] = said
                if seconds is None:
                    with self.assertRaises(failures.Refused) as refusal:
                        signing.timestamp_timeout()
                    self.assertIn("RECTANGLE_TIMESTAMP_TIMEOUT", refusal.exception.message)
                else:
                    self.assertEqual(signing.timestamp_timeout(), seconds)

    def test_the_passphrase_is_read_once_into_a_copy_the_cleanup_removes(self):
        left = self.folder / f"{signing.Passphrase.PREFIX}{2 ** 22 + 1}.abc"
        left.mkdir()
        for written, copied in [(b"secret\n", b"secret"), (b"secret\r\nmore\n", b"secret"),
                                (b"secret", b"secret"), (b"\n", None), (b"", None)]:
            with self.subTest(written=written):
                named = self.folder / "pass"
                named.write_bytes(written)
                os.environ["RECTANGLE_SIGN_PASS_FILE"] = str(named)
                cleanup = []
                if copied is None:
                    with self.assertRaises(failures.Refused) as refusal:
                        signing.Passphrase(cleanup)
                    self.assertIn("holds no passphrase", refusal.exception.message)
                    continue
                passphrase = signing.Passphrase(cleanup)
                self.assertEqual(passphrase.file.read_bytes(), copied)
                self.assertEqual(os.stat(passphrase.file).st_mode & 0o777, 0o600)
                self.assertFalse(left.exists(), "a killed run's copy was left")
                for step in cleanup:
                    step()
                self.assertFalse(passphrase.file.parent.exists())


class Folders(unittest.TestCase):
    def setUp(self):
        self.folder = WORK / "Folders" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)

    def test_a_folder_others_may_change_is_refused_with_the_folders_above(self):
        for mode, inner, refused in [(0o777, False, True), (0o1777, False, False),
                                     (0o755, False, False), (0o777, True, True)]:
            with self.subTest(mode=oct(mode), inner=inner):
                outer = self.folder / f"{mode:o}{'-above' if inner else ''}"
                outer.mkdir()
                os.chmod(outer, mode)
                checked = outer / "inner" if inner else outer
                checked.mkdir(exist_ok=True)
                if refused:
                    with self.assertRaises(failures.Refused) as refusal:
                        folders.check_folder(checked, "test")
                    self.assertIn(f"{outer} is writable by others", refusal.exception.message)
                else:
                    folders.check_folder(checked, "test")

    def test_in_a_user_namespace_an_owner_outside_it_is_held_to_the_mode_alone(self):
        # As an ordinary user's tests run the release: the folders of root and of other users
        # show the kernel's overflow uid there. (Run as root, a folder of another user's.)
        outside = self.folder / "outside"
        outside.mkdir(mode=0o755)
        if os.getuid() == 0:
            os.chown(outside, 65533, -1)
        check = (f"import sys; sys.path.insert(0, {str(SOURCE / 'scripts/release')!r}); "
                 f"import folders; folders.check_folder({str(outside)!r}, 'test')")
        ran = subprocess.run(["unshare", "--map-root-user", sys.executable, "-B", "-c", check],
                             capture_output=True, text=True, check=False)
        if "unshare failed" in ran.stderr:
            self.skipTest(f"no user namespace here: {ran.stderr.strip()}")
        self.assertEqual(ran.returncode, 0, ran.stderr)

    def test_nothing_is_written_through_a_symlink(self):
        os.chmod(self.folder, 0o755)
        aimed = self.folder / "aimed-at"
        aimed.write_text("kept\n")
        (self.folder / "target").symlink_to(aimed)
        with self.assertRaises(failures.Refused):
            folders.PrivateFolder(self.folder / "target", "test", [])
        with self.assertRaises(OSError):
            folders.write_new(self.folder / "target", b"written\n")
        self.assertEqual(aimed.read_text(), "kept\n")

    def test_what_a_killed_run_left_is_removed_and_a_live_runs_kept(self):
        os.chmod(self.folder, 0o755)
        dead = 2 ** 22 + 1  # above the largest pid Linux gives
        left = self.folder / f".target.{dead}.abc"
        live = self.folder / f".target.{os.getppid()}.abc"
        left.mkdir()
        live.mkdir()
        private = folders.PrivateFolder(self.folder / "target", "test", [])
        self.assertFalse(left.exists())
        self.assertTrue(live.exists())
        (private.path / "file").write_text("new\n")
        private.put_in_place()
        self.assertEqual((self.folder / "target/file").read_text(), "new\n")
        self.assertEqual(sorted(path.name for path in self.folder.iterdir()),
                         [live.name, "target"])


class Program(unittest.TestCase):
    def test_every_ending_is_its_status_and_one_line(self):
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("RECTANGLE_")}
        for arguments, extra, status, said in [
                ([], {}, failures.USAGE, "usage:"),
                (["repository", str(WORK / "none")], {}, failures.REFUSED,
                 "RECTANGLE_GPG_KEY: not set"),
                (["repository", str(WORK / "none")],
                 {"RECTANGLE_GPG_KEY": "x", "PATH": "/nonexistent"}, failures.MISSING_TOOL,
                 "is missing (Debian: sudo apt-get install")]:
            with self.subTest(arguments=arguments, extra=extra):
                ran = subprocess.run([sys.executable, "-B", str(SOURCE / "scripts/release"), *arguments],
                                     env={**environment, **extra}, capture_output=True,
                                     text=True, check=False)
                self.assertEqual(ran.returncode, status, ran.stderr)
                self.assertIn(said, ran.stderr)
                self.assertEqual(len(ran.stderr.strip().splitlines()), 1, ran.stderr)


if __name__ == "__main__":
    WORK.mkdir(parents=True, exist_ok=True)
    unittest.main(verbosity=2)
