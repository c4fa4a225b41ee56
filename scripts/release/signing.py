"""Signing the release, with keys from outside (the repository and the build hold none):

  RECTANGLE_SIGN_KEY  the Authenticode key (SHA-256 signatures on rectangle.exe, before the
      zip and the installer take it, and on the installer), in one of three forms:
        a PEM file (encrypted or not), with RECTANGLE_SIGN_CERT;
        a PKCS#12 file, named *.p12 or *.pfx, that holds its certificates too;
        a PKCS#11 URI (pkcs11:token=...;object=...) of a key on a token or HSM, reached
          through the module RECTANGLE_PKCS11_MODULE names, with RECTANGLE_SIGN_CERT.
  RECTANGLE_SIGN_CERT  the certificate chain, PEM, the signer's first.
  RECTANGLE_SIGN_PASS_FILE  a file whose first line is the key's passphrase or the token's
      PIN, without its line end (LF or CR LF); read once in a run, so a FIFO will do.
  RECTANGLE_TIMESTAMP_URL  an RFC 3161 time-stamping service that stamps each signature, so
      that it stays valid after the certificate expires; RECTANGLE_TIMESTAMP_CA its root
      certificate, when that is not in the system's store; RECTANGLE_TIMESTAMP_TIMEOUT how
      long a signing waits for it, whole seconds from 1 to 3600 (default 60), since
      osslsigncode waits for a silent service without end.
  RECTANGLE_GPG_KEY  the release key (release_keys): the RPMs' signatures, and detached,
      armoured signatures of SHA256SUMS and the source tarball.

Each key is proved by using it before anything is built: a trial program signed exactly as
the program will be (time stamp included) and verified with `osslsigncode verify` against
the chain's own root (its self-signed certificates), or the system's store when the chain
has none; a trial file signed with the gpg key and verified. Reading fields would miss what
the tools refuse: osslsigncode signs with an expired certificate and only `verify` says so;
an Ed25519 key reads fine and cannot sign. Every real signature is verified the same way.
osslsigncode and openssl say why they failed only in words, so those words are what a
refusal is told from; each refusal names the setting and the reason (exit 4).

The passphrase or PIN is only ever a file's name on a command line (`-readpass FILE`,
`-passin file:FILE`); a file key without one gets `-pass ""`, so that nothing prompts. The
file is read once, only where the Authenticode key needs it, into a private copy in a
folder named for this process, which the run's cleanup removes and the next run removes if
a killed run left it.

Without a time stamp the signing time is SOURCE_DATE_EPOCH, so with the same key the signed
files are the same bytes on every build (an RSA signature has no random part). A time stamp
holds the service's time and its own signature, so time-stamped files differ on every
signing. The program is signed once in a run; the zip and the installer take the same
signed file. The .debs stay unsigned: apt trusts signed repositories, not files."""

import os
import pathlib
import re
import shutil
import stat
import sys

import processes
import release_keys
import trial_program
from failures import Refused, need
from folders import remove_leftovers

WHO = "signing"
PEM_CERTIFICATE = re.compile(rb"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----\n?",
                             re.S)


def fails(message):
    return Refused(f"{WHO}: {message}")


def timestamp_timeout():
    """RECTANGLE_TIMESTAMP_TIMEOUT, whole seconds from 1 to 3600."""
    said = os.environ.get("RECTANGLE_TIMESTAMP_TIMEOUT") or "60"
    if not re.fullmatch(r"[0-9]{1,4}", said) or not 1 <= int(said) <= 3600:
        raise fails(f"RECTANGLE_TIMESTAMP_TIMEOUT: {said!r} is not a number of seconds from 1 "
                    "to 3600")
    return int(said)


def authenticode_wanted():
    return bool(os.environ.get("RECTANGLE_SIGN_CERT") or os.environ.get("RECTANGLE_SIGN_KEY"))


def warn_if_readable(setting, path):
    try:
        mode = stat.S_IMODE(os.stat(path).st_mode)
    except OSError:
        return
    if mode & 0o077:
        print(f"{WHO}: warning: {setting}: {path} can be read by other users (mode {mode:o}); "
              "chmod 600 it", file=sys.stderr)


class Passphrase:
    """The passphrase file, read once into a private copy; `file` is the copy."""

    PREFIX = "rectangle-pass."

    def __init__(self, cleanup):
        self.named = os.environ.get("RECTANGLE_SIGN_PASS_FILE", "")
        self.file = None
        if not self.named:
            return
        base = pathlib.Path(os.environ.get("TMPDIR") or "/tmp")
        remove_leftovers(base, self.PREFIX)
        try:
            with open(self.named, "rb") as source:
                line = source.readline()
        except OSError:
            raise fails(f"RECTANGLE_SIGN_PASS_FILE: {self.named} cannot be read") from None
        line = line.rstrip(b"\n").removesuffix(b"\r")
        if not line:
            raise fails(f"RECTANGLE_SIGN_PASS_FILE: {self.named} holds no passphrase (its first "
                        "line is empty)")
        folder = pathlib.Path(processes.made_folder(
            cleanup, prefix=f"{self.PREFIX}{os.getpid()}.", dir=base))
        self.file = folder / "pass"
        descriptor = os.open(self.file, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW,
                             0o600)
        with os.fdopen(descriptor, "wb") as copy:
            copy.write(line)


class Authenticode:
    """The Authenticode key, its settings checked and its chain's roots found."""

    def __init__(self, scratch, passphrase):
        self.openssl = need("openssl", "openssl", WHO)
        self.osslsigncode = need("osslsigncode", "osslsigncode", WHO)
        self.scratch = pathlib.Path(scratch)
        self.passphrase = passphrase
        self.key = os.environ.get("RECTANGLE_SIGN_KEY", "")
        self.certificate = os.environ.get("RECTANGLE_SIGN_CERT", "")
        self.module = os.environ.get("RECTANGLE_PKCS11_MODULE", "")
        self.timestamp_url = os.environ.get("RECTANGLE_TIMESTAMP_URL", "")
        self.timestamp_ca = os.environ.get("RECTANGLE_TIMESTAMP_CA", "")
        self.chain = self.scratch / "chain.pem"
        self.roots = self.scratch / "roots.pem"
        if not self.key:
            raise fails("RECTANGLE_SIGN_KEY: not set, and RECTANGLE_SIGN_CERT needs its private key")
        self.form = ("pkcs11" if self.key.startswith("pkcs11:") else
                     "pkcs12" if re.search(r"\.(p12|pfx)$", self.key, re.I) else "pem")
        self.certificate_setting = ("RECTANGLE_SIGN_KEY" if self.form == "pkcs12"
                                    else "RECTANGLE_SIGN_CERT")
        getattr(self, f"check_{self.form}")()
        if self.form != "pkcs12":
            if not self.certificate:
                raise fails("RECTANGLE_SIGN_CERT: not set, and RECTANGLE_SIGN_KEY needs its "
                            "certificate")
            if self.openssl_run("x509", "-in", self.certificate, "-noout").returncode != 0:
                raise fails(f"RECTANGLE_SIGN_CERT: no PEM certificate can be read from "
                            f"{self.certificate}")
            shutil.copyfile(self.certificate, self.chain)
        if self.timestamp_ca and not self.timestamp_url:
            raise fails("RECTANGLE_TIMESTAMP_CA: set without RECTANGLE_TIMESTAMP_URL, the service "
                        "whose root it names")
        self.timeout = timestamp_timeout()
        if self.timestamp_ca and self.openssl_run("x509", "-in", self.timestamp_ca,
                                                  "-noout").returncode != 0:
            raise fails(f"RECTANGLE_TIMESTAMP_CA: no PEM certificate can be read from "
                        f"{self.timestamp_ca}")
        self.find_roots()

    def openssl_run(self, *arguments):
        return processes.run([self.openssl, *arguments], check=False, who=WHO)

    @property
    def passin(self):
        return f"file:{self.passphrase.file}" if self.passphrase.file else "pass:"

    def passphrase_refused(self):
        if self.passphrase.file:
            return fails(f"RECTANGLE_SIGN_PASS_FILE: the passphrase in {self.passphrase.named} "
                         f"does not open {self.key}")
        return fails(f"RECTANGLE_SIGN_KEY: {self.key} has a passphrase; name the file that "
                     "holds it in RECTANGLE_SIGN_PASS_FILE")

    def check_pkcs12(self):
        if self.certificate:
            raise fails(f"RECTANGLE_SIGN_CERT: leave it unset with a PKCS#12 key, whose file "
                        f"({self.key}) holds the certificates")
        if not os.access(self.key, os.R_OK):
            raise fails(f"RECTANGLE_SIGN_KEY: {self.key} cannot be read")
        words = b""
        # (A file from an older exporter needs OpenSSL's legacy algorithms.)
        for legacy in ([], ["-legacy"]):
            said = self.openssl_run("pkcs12", *legacy, "-in", self.key, "-passin", self.passin,
                                    "-nokeys", "-out", str(self.chain))
            if said.returncode == 0:
                return
            words += said.stderr
        if re.search(rb"mac verify|invalid password", words, re.I):
            raise self.passphrase_refused()
        raise fails(f"RECTANGLE_SIGN_KEY: no PKCS#12 file can be read from {self.key}")

    def check_pkcs11(self):
        if not self.module:
            raise fails("RECTANGLE_PKCS11_MODULE: not set, and RECTANGLE_SIGN_KEY, a PKCS#11 URI, "
                        "needs the module that reaches its token")
        if not os.access(self.module, os.R_OK):
            raise fails(f"RECTANGLE_PKCS11_MODULE: {self.module} cannot be read")

    def check_pem(self):
        if not os.access(self.key, os.R_OK):
            raise fails(f"RECTANGLE_SIGN_KEY: {self.key} cannot be read")
        if self.openssl_run("pkey", "-in", self.key, "-passin", self.passin,
                            "-noout").returncode != 0:
            if b"ENCRYPTED" in pathlib.Path(self.key).read_bytes():
                raise self.passphrase_refused()
            raise fails(f"RECTANGLE_SIGN_KEY: no PEM private key can be read from {self.key}")

    def find_roots(self):
        """The chain's self-signed certificates: its roots (none when the chain ends below a
        root, which the system's store must then hold)."""
        roots = b""
        chain = self.chain.read_bytes() if self.chain.exists() else b""
        for number, certificate in enumerate(PEM_CERTIFICATE.findall(chain)):
            path = self.scratch / f"certificate-{number}.pem"
            path.write_bytes(certificate)
            said = self.openssl_run("x509", "-in", str(path), "-noout", "-subject_hash",
                                    "-issuer_hash").stdout.split()
            if len(said) == 2 and said[0] == said[1]:
                roots += certificate if certificate.endswith(b"\n") else certificate + b"\n"
        self.roots.write_bytes(roots)

    def sign_into(self, unsigned, signed, *options):
        """osslsigncode's answer, in words, and whether it waited out the time limit."""
        command = [self.osslsigncode, "sign", "-h", "sha256", "-n", "Rectangle"]
        if self.form == "pkcs11":
            command += ["-pkcs11module", self.module, "-certs", self.certificate, "-key", self.key]
        elif self.form == "pkcs12":
            command += ["-pkcs12", self.key]
        else:
            command += ["-certs", self.certificate, "-key", self.key]
        command += list(options)
        if self.passphrase.file:
            command += ["-readpass", str(self.passphrase.file)]
        elif self.form != "pkcs11":
            command += ["-pass", ""]  # a file key without a passphrase: never a prompt
        if self.timestamp_url:
            command += ["-ts", self.timestamp_url]
        command += ["-in", str(unsigned), "-out", str(signed)]
        pathlib.Path(signed).unlink(missing_ok=True)
        try:
            said = processes.run(command, check=False, who=WHO,
                                 timeout=self.timeout if self.timestamp_url else None)
        except processes.TimedOut:
            return None
        return said

    def verify(self, file):
        command = [self.osslsigncode, "verify"]
        if self.roots.stat().st_size:
            command += ["-CAfile", str(self.roots)]
        if self.timestamp_ca:
            command += ["-TSA-CAfile", self.timestamp_ca]
        said = processes.run(command + ["-in", str(file)], check=False, who=WHO)
        words = said.stdout + said.stderr
        verified = said.returncode == 0 and re.search(rb"^Signature verification: ok", words, re.M)
        if verified and self.timestamp_url:
            verified = re.search(rb"^Timestamp Server Signature verification: ok", words, re.M)
        return bool(verified), words

    def refused(self, signing_words, verify_words):
        """Why a signature could not be made or verified, from the tools' words."""
        url, ca = self.timestamp_url, self.timestamp_ca
        pass_named = self.passphrase.named
        certificate = self.certificate_setting
        for words in (signing_words, verify_words):
            said = words.decode(errors="replace")

            def reason(pattern):
                return re.search(pattern, said, re.M) is not None
            if reason("Unable to load PKCS#11 module") or reason("^Unable to load module"):
                first = said.strip().splitlines()[0] if said.strip() else ""
                return fails(f"RECTANGLE_PKCS11_MODULE: {self.module} is no PKCS#11 module that "
                             f"loads ({first})")
            if (reason("^Signature verification: ok")
                    and reason("^Timestamp Server Signature verification: failed")):
                if ca:
                    return fails(f"RECTANGLE_TIMESTAMP_URL: the time stamp from {url} does not "
                                 f"verify against RECTANGLE_TIMESTAMP_CA ({ca})")
                return fails(f"RECTANGLE_TIMESTAMP_URL: the time stamp from {url} does not "
                             "verify against the system's store (a private service needs its "
                             "root in RECTANGLE_TIMESTAMP_CA)")
            if (self.form == "pkcs11" and not self.passphrase.file
                    and (reason("private key was not found") or reason("object not found")
                         or reason("Failed to load private key"))):
                return fails(f"RECTANGLE_SIGN_PASS_FILE: not set, and the token shows its key "
                             f"{self.key} only once given its PIN: name the file that holds it")
            if reason("certificate has expired"):
                end = self.openssl_run("x509", "-in", str(self.chain), "-noout", "-enddate")
                return fails(f"{certificate}: the signing certificate has expired "
                             f"({end.stdout.decode().strip()})")
            if reason("certificate is not yet valid"):
                start = self.openssl_run("x509", "-in", str(self.chain), "-noout", "-startdate")
                return fails(f"{certificate}: the signing certificate is not yet valid "
                             f"({start.stdout.decode().strip()})")
            if reason("certificate purpose"):
                return fails(f"{certificate}: the signing certificate is not for code signing "
                             "(its extended key usage has no codeSigning)")
            if (reason("unable to get local issuer certificate")
                    or reason("unable to get issuer certificate") or reason("self.signed certificate")
                    or reason("unable to verify the first certificate")):
                if self.roots.stat().st_size:
                    subject = self.openssl_run("x509", "-in", str(self.roots), "-noout", "-subject")
                    return fails(f"{certificate}: the certificate chain does not lead to its root "
                                 f"({subject.stdout.decode().strip()})")
                return fails(f"{certificate}: the certificate chain leads to no root in the "
                             f"system's store (add the chain's root to {certificate}, or its "
                             "intermediates)")
            if reason("key values mismatch"):
                return fails(f"{certificate}: the signing certificate is not RECTANGLE_SIGN_KEY's "
                             f"({self.key})")
            if reason("not supported for this key type"):
                return fails(f"RECTANGLE_SIGN_KEY: osslsigncode cannot sign with this type of key "
                             f"({self.key}); Authenticode takes RSA and ECDSA keys")
            if reason("Login failed"):
                return fails("RECTANGLE_SIGN_PASS_FILE: the token refuses the PIN "
                             f"{'in ' + pass_named + ' ' if pass_named else ''}for {self.key}")
            if reason("private key was not found") or reason("object not found"):
                return fails(f"RECTANGLE_SIGN_KEY: no token that RECTANGLE_PKCS11_MODULE "
                             f"({self.module}) reaches holds {self.key}")
            if reason("bad decrypt") or reason("Wrong password") or reason("maybe wrong password"):
                return fails("RECTANGLE_SIGN_PASS_FILE: the passphrase "
                             f"{'in ' + pass_named + ' ' if pass_named else ''}does not open "
                             f"RECTANGLE_SIGN_KEY ({self.key})")
            if reason("timestamping failed") or reason("Timestamp Server Signature verification: failed"):
                return fails(f"RECTANGLE_TIMESTAMP_URL: no time stamp that verifies from {url}"
                             f"{' (against ' + ca + ')' if ca else ''}")
        shown = (signing_words + verify_words).decode(errors="replace").strip()
        print(shown, file=sys.stderr)
        return fails(f"RECTANGLE_SIGN_KEY: osslsigncode could not make a signature that verifies "
                     f"with {self.key}")

    def sign(self, unsigned, signed, *options):
        said = self.sign_into(unsigned, signed, *options)
        if said is None:
            pathlib.Path(signed).unlink(missing_ok=True)
            raise fails(f"RECTANGLE_TIMESTAMP_URL: {self.timestamp_url} gave no time stamp in "
                        f"{self.timeout} s (RECTANGLE_TIMESTAMP_TIMEOUT)")
        verified, verify_words = (self.verify(signed) if said.returncode == 0
                                  else (False, b""))
        if not verified:
            pathlib.Path(signed).unlink(missing_ok=True)
            raise self.refused(said.stdout + said.stderr, verify_words)

    def prove(self):
        trial = self.scratch / "trial.exe"
        trial.write_bytes(trial_program.IMAGE)
        self.sign(trial, self.scratch / "trial-signed.exe")

    def sign_in_place(self, file, epoch):
        """Signs the Windows program or installer `file` in place, and verifies it."""
        options = [] if self.timestamp_url else ["-time", str(epoch)]
        signed = pathlib.Path(f"{file}.signed")
        self.sign(file, signed, *options)
        os.replace(signed, file)


class Signing:
    """The keys a run signs with, proved: `authenticode` and `gpg`, each None when not given."""

    def __init__(self, scratch, cleanup):
        self.scratch = pathlib.Path(scratch)
        self.authenticode = None
        self.gpg = None
        self.passphrase = Passphrase(cleanup) if authenticode_wanted() else None
        if authenticode_wanted():
            self.authenticode = Authenticode(self.scratch, self.passphrase)
            self.authenticode.prove()
        if release_keys.wanted():
            self.gpg = release_keys.ReleaseKeys(WHO, with_earlier=False)
            self.gpg.prove(self.scratch)

    @property
    def signs(self):
        return self.authenticode is not None or self.gpg is not None

    def report(self):
        """Warns about key files others can read; says in one line what will be signed."""
        if self.authenticode and self.authenticode.form != "pkcs11":
            warn_if_readable("RECTANGLE_SIGN_KEY", self.authenticode.key)
        if self.passphrase and self.passphrase.named:
            warn_if_readable("RECTANGLE_SIGN_PASS_FILE", self.passphrase.named)
        signed = []
        if self.authenticode:
            stamped = ", time-stamped" if self.authenticode.timestamp_url else ""
            signed.append(f"the Windows program and installer (Authenticode{stamped})")
        if self.gpg:
            signed.append(f"the RPMs and SHA256SUMS (gpg key {self.gpg.signer.name})")
        if signed:
            print(f"Signing {', '.join(signed)}.")
        else:
            print("The packages are unsigned (RECTANGLE_SIGN_KEY with its certificate, and "
                  "RECTANGLE_GPG_KEY, sign them).")

    def sign_rpm(self, package):
        """The RPM signed in place with the release key. rpm names /usr/bin/gpg2, which Debian
        has not, and is kept from the user's own macros; every value given to rpm has its %
        doubled, so that rpm takes it as it is."""
        rpmsign = need("rpmsign", "rpm", WHO)
        home = self.scratch / "rpmsign-home"
        home.mkdir(exist_ok=True)

        def literal(text):
            return text.replace("%", "%%")
        said = processes.run(
            [rpmsign, "--addsign", "--define", f"__gpg {literal(self.gpg.gpg)}",
             "--define", f"_gpg_path {literal(release_keys.gpg_home())}",
             "--define", f"_gpg_name {literal(self.gpg.signer.fingerprint)}", str(package)],
            check=False, extra_environment={"HOME": str(home)}, who=WHO)
        if said.returncode != 0:
            print((said.stdout + said.stderr).decode(errors="replace").strip(), file=sys.stderr)
            raise fails(f"rpmsign could not sign {package} with RECTANGLE_GPG_KEY")

    def sign_detached(self, file):
        signature = pathlib.Path(f"{file}.asc")
        self.gpg.sign(file, signature)
        return signature


def keys_command(root, arguments, cleanup):
    """`keys`: proves the keys given and says what a release would sign."""
    del root, arguments
    Signing(processes.made_folder(cleanup, prefix="rectangle-signing."), cleanup).report()

