# shellcheck shell=sh
# Throwaway keys for the signing tests, made in the current folder and read by them:
#   ca.pem, ca.key        a certificate authority
#   signer.pem, .key      a code-signing certificate it issues; chain.pem holds both
#   other-ca.pem, .key    an authority of no standing
#   issue NAME ...        another certificate from the authority (see below)
#   GNUPGHOME             a gpg home of the test's own with a key, $fingerprint, whose public
#                         half is key.asc; the home and its agent end with the test
# Certificates are valid from 2000 on, so that the signing time, the commit's, falls within
# their lives whichever time an osslsigncode checks them at.
# The test's HUP, INT and TERM end it as a failure, and run its EXIT trap, which must call
# end_keys. The caller's own signing settings play no part; fail stops the test.

unset RECTANGLE_SIGN_CERT RECTANGLE_SIGN_KEY RECTANGLE_SIGN_PASS_FILE RECTANGLE_PKCS11_MODULE \
  RECTANGLE_GPG_KEY RECTANGLE_TIMESTAMP_URL RECTANGLE_TIMESTAMP_CA
fail() { echo "FAILED: $*"; exit 1; }
# COMMAND...: run with what it says on standard error kept aside (openssl's and gpg's progress
# would fill the log), and shown before the test fails if it fails.
quiet() {
  "$@" 2>quiet.log || {
    status=$?
    cat quiet.log
    fail "$* exited with $status"
  }
}

openssl_at() {  # TIME ARGUMENTS: openssl with the clock at TIME
  at=$1
  shift
  faketime -f "$at" openssl "$@"
}
quiet openssl_at "2000-01-01 00:00:00" req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem \
  -days 40000 -subj "/CN=Rectangle test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
quiet openssl_at "2000-01-01 00:00:00" req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key \
  -out other-ca.pem -days 40000 -subj "/CN=Another authority"

# issue NAME TIME DAYS USAGE [KEY-TYPE]: NAME.key and NAME.pem, a certificate for USAGE (an
# extended key usage) from the authority, valid from TIME for DAYS; NAME.chain holds it and
# the authority's.
issue() {
  quiet openssl_at "$2" req -newkey "${5:-rsa:2048}" -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=Rectangle test $1/O=Rectangle developers"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
    "$4" >"$1.ext"
  quiet openssl_at "$2" x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$3" \
    -extfile "$1.ext" -out "$1.pem"
  cat "$1.pem" ca.pem >"$1.chain"
  chmod 600 "$1.key"
}
issue signer "2000-01-01 00:00:00" 40000 codeSigning
cp signer.chain chain.pem

# A gpg key in a home of its own: a folder of the test's work folder, where the agent's
# socket has room (a socket's name has room for 107 bytes, and S.gpg-agent.browser takes 20
# of them); under a deeper work folder, a private folder under XDG_RUNTIME_DIR or /tmp named
# for this process, which end_keys removes, and which the next run removes if a killed test
# left it (its agent ended first).
GNUPGHOME="$(pwd)/gnupg"
if [ "$(printf '%s' "$GNUPGHOME" | wc -c)" -gt 86 ]; then
  short=${XDG_RUNTIME_DIR:-/tmp}
  for left in "$short"/rectangle-gnupg.*; do
    if [ -d "$left" ] && [ ! -L "$left" ] && [ "$(stat -c %u "$left")" = "$(id -u)" ] &&
      ! kill -0 "${left##*.}" 2>/dev/null; then
      gpgconf --homedir "$left" --kill gpg-agent 2>/dev/null || :
      rm -rf "$left"
    fi
  done
  GNUPGHOME="$short/rectangle-gnupg.$$"
fi
[ ! -d "$GNUPGHOME" ] || gpgconf --homedir "$GNUPGHOME" --kill gpg-agent 2>/dev/null || :
rm -rf "$GNUPGHOME"
mkdir -m 0700 "$GNUPGHOME"
export GNUPGHOME
end_keys() {
  gpgconf --kill gpg-agent 2>/dev/null
  rm -rf "$GNUPGHOME"
}
trap 'exit 1' HUP INT TERM
quiet gpg --batch --quiet --passphrase '' --quick-gen-key "Rectangle test <test@rectangle.invalid>" \
  rsa2048 sign 1d
fingerprint=$(gpg --batch --with-colons --list-secret-keys | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
gpg --batch --armor --export "$fingerprint" >key.asc
