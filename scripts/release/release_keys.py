"""The release keys: the one key that signs (RECTANGLE_GPG_KEY, a secret key of the caller's
GnuPG home) and, during a rotation, the earlier ones (RECTANGLE_GPG_EARLIER_KEYS, public
halves in that home). Each setting's name must resolve to exactly one key; a name that
matches several is refused wherever it is given, since the home holds other people's keys
too and a name is not a key.

Only these keys vouch for anything: a signature is verified with gpgv against a keyring of
them alone (exported from the home into the run's private folder), never against the whole
home, and counts only where gpgv finds it good (GOODSIG) and made by one of them (VALIDSIG's
primary key). A revoked or expired key counts for nothing, even where gpgv calls its
signature valid. The same keys, and no others, are what the RPMs are checked against.

gpg's answers are read from its machine-readable output (--with-colons, --status-fd),
never from its words. Signing runs in batch mode: at a terminal the agent may ask for a
passphrase; without one it must hold it already (--pinentry-mode error: never a prompt)."""

import os
import pathlib
import sys

import processes
from failures import Failed, Refused, need

# gpg's error codes (libgpg-error) that mean the key's passphrase was not to be had.
PASSPHRASE_ERRORS = {11: "a wrong passphrase", 62: "a timeout", 85: "no pinentry",
                     99: "a cancelled prompt"}
UNUSABLE = {"r": "has been revoked", "e": "has expired", "i": "is invalid", "d": "is disabled"}


def rpm_signature(rpmkeys, rpmdb, package):
    """rpmkeys' answer on `package`'s signature against `rpmdb`, and whether it vouches."""
    # (rpmkeys reads a file's name as a glob: the package is named from its own folder.)
    said = processes.run([rpmkeys, "--dbpath", str(rpmdb), "-K", "./" + package.name],
                         cwd=package.parent, check=False)
    answer = said.stdout.decode(errors="replace").strip()
    return answer.endswith(": digests signatures OK"), answer


def colon_records(text):
    return [line.split(":") for line in text.splitlines() if line]


def gpg_home():
    return os.environ.get("GNUPGHOME") or os.path.join(os.environ.get("HOME", ""), ".gnupg")


class Key:
    def __init__(self, setting, name, fingerprint, validity):
        self.setting = setting
        self.name = name
        self.fingerprint = fingerprint
        self.validity = validity

    @property
    def unusable(self):
        """Why the key counts for nothing, or None."""
        return UNUSABLE.get(self.validity)


def wanted():
    return bool(os.environ.get("RECTANGLE_GPG_KEY"))


class ReleaseKeys:
    """The keys the settings name. `why_needed` says why a run cannot do without
    RECTANGLE_GPG_KEY; the earlier keys are resolved where `with_earlier` asks for them
    (the repositories publish and trust them)."""

    def __init__(self, who, why_needed="", with_earlier=True):
        self.who = who
        self.gpg = need("gpg", "gpg", who)
        self.gpgv = need("gpgv", "gpgv", who)
        signing_name = os.environ.get("RECTANGLE_GPG_KEY", "")
        if not signing_name:
            raise Refused(f"{who}: RECTANGLE_GPG_KEY: not set; {why_needed}")
        self.signer = self.resolve("RECTANGLE_GPG_KEY", signing_name, secret=True)
        earlier = os.environ.get("RECTANGLE_GPG_EARLIER_KEYS", "") if with_earlier else ""
        self.earlier = [self.resolve("RECTANGLE_GPG_EARLIER_KEYS", name, secret=False)
                        for name in earlier.split()]
        self.trusted_keyring = None

    def gpg_run(self, *arguments, check=False, input_bytes=None):
        return processes.run([self.gpg, "--batch", *arguments], check=check,
                             input_bytes=input_bytes, who=self.who)

    def resolve(self, setting, name, secret):
        listing = "--list-secret-keys" if secret else "--list-keys"
        said = self.gpg_run("--with-colons", "--fixed-list-mode", listing, "--", name)
        records = colon_records(said.stdout.decode(errors="replace"))
        primary = "sec" if secret else "pub"
        fingerprints = []
        for number, record in enumerate(records):
            if record[0] == primary:
                following = next((r for r in records[number + 1:] if r[0] == "fpr"), None)
                if following is not None:
                    fingerprints.append(following[9])
        kind = "secret key" if secret else "public key"
        if not fingerprints:
            raise Refused(f"{self.who}: {setting}: no {kind} {name} in the GnuPG home {gpg_home()}")
        if len(set(fingerprints)) > 1:
            raise Refused(f"{self.who}: {setting}: {name} names {len(set(fingerprints))} "
                          f"{kind}s in {gpg_home()}; give the fingerprint of the one meant")
        fingerprint = fingerprints[0]
        public = self.gpg_run("--with-colons", "--fixed-list-mode", "--list-keys", "--",
                              fingerprint)
        validity = next((record[1] for record in
                         colon_records(public.stdout.decode(errors="replace"))
                         if record[0] == "pub"), "")
        return Key(setting, name, fingerprint, validity)

    @property
    def published(self):
        """The keys the published keyrings hold: the signing key, then the earlier ones."""
        return [self.signer, *self.earlier]

    @property
    def counted(self):
        """The published keys that vouch for anything: neither revoked nor expired."""
        return [key for key in self.published if not key.unusable]

    def export(self, keys, armour):
        said = self.gpg_run(*(["--armor"] if armour else []), "--export", "--export-options",
                            "export-minimal", "--", *[key.fingerprint for key in keys],
                            check=True)
        return said.stdout

    def make_trusted_keyring(self, folder):
        """The keyring gpgv verifies against: the release keys that count, and no other."""
        self.trusted_keyring = pathlib.Path(folder) / "trusted.gpg"
        self.trusted_keyring.write_bytes(self.export(self.counted, armour=False)
                                         if self.counted else b"")
        self.gpgv_home = pathlib.Path(folder) / "gpgv-home"
        self.gpgv_home.mkdir(mode=0o700, exist_ok=True)

    def rpm_database(self, rpmkeys, folder, keys):
        """An rpm database in `folder` that trusts `keys` and no others."""
        folder = pathlib.Path(folder)
        folder.mkdir(parents=True)
        if keys:
            (folder / "keys.asc").write_bytes(self.export(keys, armour=True))
            # (rpmkeys reads a file's name as a glob, with quotes as a shell's: named from its
            # folder.)
            processes.run([rpmkeys, "--dbpath", str(folder / "db"), "--import", "./keys.asc"],
                          cwd=folder, who=self.who)
        return folder / "db"

    def verify(self, signature, signed=None, output=None):
        """Refuses `signature` unless a release key that counts made it good; for a
        clear-signed file, `output` receives what it signs."""
        command = [self.gpgv, "--homedir", str(self.gpgv_home), "--keyring",
                   str(self.trusted_keyring), "--status-fd", "1"]
        if output is not None:
            command += ["--output", str(output)]
        command += [str(signature)] + ([str(signed)] if signed is not None else [])
        said = processes.run(command, check=False, who=self.who)
        status = [line.split() for line in said.stdout.decode(errors="replace").splitlines()
                  if line.startswith("[GNUPG:] ")]
        good = any(line[1] == "GOODSIG" for line in status)
        makers = {line[-1] for line in status if line[1] == "VALIDSIG"}
        bad = [line[1] for line in status if line[1] in ("BADSIG", "ERRSIG", "REVKEYSIG",
                                                         "EXPKEYSIG", "EXPSIG", "NO_PUBKEY")]
        if said.returncode == 0 and good and not bad and makers & {
                key.fingerprint for key in self.counted}:
            return
        reasons = {"BADSIG": "a bad signature", "ERRSIG": "a signature that cannot be checked",
                   "REVKEYSIG": "a signature by a revoked key",
                   "EXPKEYSIG": "a signature by an expired key", "EXPSIG": "an expired signature",
                   "NO_PUBKEY": "a signature by a key that is not a release key"}
        found = ", ".join(dict.fromkeys(reasons[name] for name in bad)) or "no good signature"
        counted = [key.fingerprint for key in self.counted]
        not_counted = [f"{key.fingerprint} {key.unusable}" for key in self.published
                       if key.unusable]
        raise Refused(f"is signed by no release key that counts ({found}; the keys "
                      f"that count: {', '.join(counted) or 'none'}"
                      f"{'; not counted: ' + ', '.join(not_counted) if not_counted else ''})")

    def refused_signing(self, said):
        key = self.signer
        if key.unusable:
            return Refused(f"{self.who}: RECTANGLE_GPG_KEY: the key {key.name} {key.unusable}")
        status = [line.split() for line in said.stdout.decode(errors="replace").splitlines()
                  if line.startswith("[GNUPG:] ")]
        for line in status:
            if line[1] == "FAILURE" and len(line) > 3 and line[3].isdigit():
                code = int(line[3]) & 0xFFFF
                if code in PASSPHRASE_ERRORS:
                    return Refused(
                        f"{self.who}: RECTANGLE_GPG_KEY: the key {key.name} has a passphrase that "
                        f"no gpg-agent holds ({PASSPHRASE_ERRORS[code]}; unlock it first: sign "
                        "something with it at a terminal, or preset it with "
                        "gpg-preset-passphrase)")
        if any(line[1] == "INV_SGNR" for line in status):
            return Refused(f"{self.who}: RECTANGLE_GPG_KEY: the key {key.name} cannot sign (its "
                           "signing subkeys have expired, have been revoked or are missing)")
        words = said.stderr.decode(errors="replace").strip()
        return Failed(f"{self.who}: RECTANGLE_GPG_KEY: gpg could not sign with {key.name}: {words}")

    def sign(self, source, output, clear=False, digest=None):
        """Signs `source` into `output` (clear-signed, or a detached armoured signature),
        then verifies it as a client will."""
        pinentry = [] if sys.stdin.isatty() else ["--pinentry-mode", "error"]
        command = [*pinentry, "--status-fd", "1", "--yes", "--local-user", self.signer.fingerprint]
        command += ["--digest-algo", digest] if digest else []
        command += ["--clearsign"] if clear else ["--armor", "--detach-sign"]
        said = self.gpg_run(*command, "--output", str(output), str(source))
        if said.returncode != 0:
            raise self.refused_signing(said)
        try:
            self.verify(output, None if clear else source)
        except Refused:
            raise Refused(f"{self.who}: RECTANGLE_GPG_KEY: the signature made with "
                          f"{self.signer.name} does not verify") from None

    def prove(self, folder):
        """The signing key proved by use, before anything is made with it."""
        if self.signer.unusable:
            raise Refused(f"{self.who}: RECTANGLE_GPG_KEY: the key {self.signer.name} "
                          f"{self.signer.unusable}")
        for key in self.earlier:
            if key.unusable:
                print(f"{self.who}: RECTANGLE_GPG_EARLIER_KEYS: the key {key.name} "
                      f"{key.unusable}: it vouches for nothing", file=sys.stderr)
        self.make_trusted_keyring(folder)
        trial = pathlib.Path(folder) / "trial.txt"
        trial.write_text("A trial of the release's signing key\n")
        self.sign(trial, pathlib.Path(folder) / "trial.txt.asc")
