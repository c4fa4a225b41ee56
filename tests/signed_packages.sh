#!/bin/sh
# Signs the packages as a release would, with keys made here and thrown away: a certificate
# authority and a code-signing certificate it issues, and a gpg key. Packs the RPM of the
# Linux tree and the zip and installer of the Windows tree, signed, into OUT, and checks
# every signature with the ecosystem's own tool: osslsigncode against that authority for the
# program in the zip and for the installer (and not against another one), rpm -K with the
# imported key (and not without it), gpg for SHA256SUMS.asc, sha256sum -c for SHA256SUMS.
# Then a key that is not the certificate's and a gpg key that is not there: make package
# stops with a message that names the variable, and leaves no package.
# Usage: tests/signed_packages.sh WORKDIR OUT LINUX-TREE WINDOWS-TREE
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1" "$2"
mkdir -p "$1" "$2"
work=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
linux_tree=$(cd "$3" && pwd)
windows_tree=$(cd "$4" && pwd)
cd "$work"
unset RECTANGLE_SIGN_CERT RECTANGLE_SIGN_KEY RECTANGLE_GPG_KEY
fail() { echo "FAILED: $*"; exit 1; }

# The authority, the signer it certifies for code signing (the chain file holds both), and
# an authority of no standing; valid from 2000 on, so that the signing time, the commit's,
# falls within their lives whichever time an osslsigncode checks them at.
openssl() { faketime -f "2000-01-01 00:00:00" openssl "$@"; }
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 40000 \
  -subj "/CN=Rectangle test authority" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Rectangle test signer/O=Rectangle developers" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 40000 \
  -extfile signer.ext -out signer.pem 2>/dev/null
cat signer.pem ca.pem > chain.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 40000 \
  -subj "/CN=Another authority" 2>/dev/null

# A gpg key in a home of its own, a short private folder under /tmp (or XDG_RUNTIME_DIR): the
# agent's socket is there, and a socket's name has room for 107 bytes, which a deep build
# tree would take. The agent and the home end with the test.
GNUPGHOME=$(mktemp -d "${XDG_RUNTIME_DIR:-/tmp}/rectangle-gnupg.XXXXXX")
export GNUPGHOME
trap 'gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$GNUPGHOME"' EXIT
trap 'exit 1' HUP INT TERM
gpg --batch --quiet --passphrase '' --quick-gen-key "Rectangle test <test@rectangle.invalid>" \
  rsa2048 sign 1d 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-secret-keys | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
gpg --batch --armor --export "$fingerprint" > key.asc

echo "== signed packages"
(
  export RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
  export RECTANGLE_GPG_KEY="$fingerprint"
  "$source/scripts/package.sh" signing "$out"
  "$source/scripts/package.sh" rpm "$out" "$linux_tree"
  "$source/scripts/package.sh" zip "$out" "$windows_tree"
  "$source/scripts/package.sh" msi "$out" "$windows_tree"
  "$source/scripts/package.sh" sums "$out"
)
mkdir unpacked
(cd unpacked && cmake -E tar xf "$out"/rectangle-*-win64.zip)
program=$(echo unpacked/rectangle-*-win64/rectangle.exe)
for file in "$program" "$out"/rectangle-*-win64.msi; do
  osslsigncode verify -CAfile ca.pem -in "$file" >verify.log 2>&1 ||
    { cat verify.log; fail "$file: no signature from the test authority"; }
  grep -q "Subject: /CN=Rectangle test signer" verify.log || fail "$file: another signer"
  echo "signed by the test authority's signer: $(basename "$file")"
  if osslsigncode verify -CAfile other-ca.pem -in "$file" >/dev/null 2>&1; then
    fail "$file: verified against an authority that never signed it"
  fi
done

mkdir rpmdb
rpm=$(echo "$out"/rectangle-*.rpm)
rpm --dbpath "$work/rpmdb" -K "$rpm" | grep -q "SIGNATURES NOT OK" ||
  fail "$rpm: rpm -K passes without the key"
rpm --dbpath "$work/rpmdb" --import key.asc
rpm --dbpath "$work/rpmdb" -K "$rpm" | tee rpm-k.log
grep -q ": digests signatures OK$" rpm-k.log || fail "$rpm: the signature does not verify"

gpg --batch --verify "$out/SHA256SUMS.asc" "$out/SHA256SUMS" || fail "SHA256SUMS.asc"
(cd "$out" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS"

echo "== refused keys"
refused() {  # VARIABLE: make package with the keys set before it stops, naming VARIABLE
  rm -rf refused refused.log
  (cd "$source" && env "$@" ./scripts/package-all.sh "$work/refused") >refused.log 2>&1 &&
    { cat refused.log; fail "make package signed with $*"; }
  cat refused.log
  grep -q "$expected" refused.log || fail "the message does not name $expected"
  [ ! -e refused ] || fail "packages left behind: $(ls refused)"
}
expected=RECTANGLE_SIGN_CERT
refused RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/other-ca.key"
expected=RECTANGLE_SIGN_KEY
refused RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/no-such.key"
expected=RECTANGLE_GPG_KEY
refused RECTANGLE_GPG_KEY=0000000000000000000000000000000000000000
echo "every signature checks out"
