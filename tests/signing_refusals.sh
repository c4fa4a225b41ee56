#!/bin/sh
# Keys that cannot sign validly stop make package before anything is built, with a message
# that names the setting and the reason, and leave no release folder: each row is a key or
# setting made here and thrown away. A cmake on PATH that only records its call shows that
# nothing was configured or built. Then the warnings about key files that other users can
# read, and settings given to make that make must not expand.
# Usage: tests/signing_refusals.sh WORKDIR
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
cd "$work"
# shellcheck source=tests/signing_keys.sh
. "$source/tests/signing_keys.sh"
silent=""
# The silent service below ends with the test, however the test ends.
trap 'end_keys; [ -z "$silent" ] || kill "$silent" 2>/dev/null || :' EXIT

# The certificates that must not sign, and a chain that ends at another authority.
issue expired "2001-01-01 00:00:00" 30 codeSigning
issue not-yet-valid "2100-01-01 00:00:00" 30 codeSigning
issue web-server "2001-01-01 00:00:00" 40000 serverAuth
issue ed25519 "2001-01-01 00:00:00" 40000 codeSigning ed25519
cat signer.pem other-ca.pem >wrong-root.chain
# A PKCS#12 file with a passphrase, and a passphrase that is not its.
printf 'correct horse battery staple\n' >pass
printf 'wrong\n' >wrong-pass
: >empty-pass
chmod 600 pass wrong-pass empty-pass
printf 'not a key\n' >garbage.key
openssl pkey -in signer.key -aes256 -passout file:pass -out encrypted.key
chmod 600 garbage.key encrypted.key
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:pass \
  -out signer.p12
# A gpg key that has expired, and one whose passphrase no agent holds.
quiet faketime -f "2001-01-01 00:00:00" gpg --batch --quiet --passphrase '' \
  --quick-gen-key "Expired <expired@rectangle.invalid>" rsa2048 sign 1d
quiet gpg --batch --quiet --pinentry-mode loopback --passphrase 'locked away' \
  --quick-gen-key "Locked <locked@rectangle.invalid>" rsa2048 sign 1d
gpgconf --reload gpg-agent

# The stand-in for cmake.
mkdir bin
printf '#!/bin/sh\necho "cmake $*" >>"%s/built"\nexit 1\n' "$work" >bin/cmake
chmod +x bin/cmake

echo "== refused keys"
# refused VARIABLE REASON SETTING...: make package with SETTINGs stops, naming VARIABLE and
# REASON, with nothing built and no release folder, nor a private one beside it.
refused() {
  variable=$1
  reason=$2
  shift 2
  rm -rf release built refused.log
  (cd "$source" && env PATH="$work/bin:$PATH" "$@" python3 -B scripts/release package "$work/release") \
    </dev/null >refused.log 2>&1 && { cat refused.log; fail "make package signed with $*"; }
  cat refused.log
  grep -q "^signing: $variable: .*$reason" refused.log ||
    fail "the message does not name $variable and '$reason'"
  [ ! -e built ] || fail "built before the keys were proved: $(cat built)"
  [ ! -e release ] || fail "a release folder left behind: $(ls -A release)"
  ! ls -d .release.* >/dev/null 2>&1 || fail "a private folder left behind"
}
refused RECTANGLE_SIGN_CERT "is not RECTANGLE_SIGN_KEY's" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/other-ca.key"
refused RECTANGLE_SIGN_KEY "cannot be read" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/no-such.key"
refused RECTANGLE_SIGN_CERT "has expired" \
  RECTANGLE_SIGN_CERT="$work/expired.chain" RECTANGLE_SIGN_KEY="$work/expired.key"
refused RECTANGLE_SIGN_CERT "is not yet valid" \
  RECTANGLE_SIGN_CERT="$work/not-yet-valid.chain" RECTANGLE_SIGN_KEY="$work/not-yet-valid.key"
refused RECTANGLE_SIGN_CERT "is not for code signing" \
  RECTANGLE_SIGN_CERT="$work/web-server.chain" RECTANGLE_SIGN_KEY="$work/web-server.key"
refused RECTANGLE_SIGN_CERT "does not lead to its root" \
  RECTANGLE_SIGN_CERT="$work/wrong-root.chain" RECTANGLE_SIGN_KEY="$work/signer.key"
refused RECTANGLE_SIGN_KEY "cannot sign with this type of key" \
  RECTANGLE_SIGN_CERT="$work/ed25519.chain" RECTANGLE_SIGN_KEY="$work/ed25519.key"
refused RECTANGLE_SIGN_PASS_FILE "does not open" \
  RECTANGLE_SIGN_KEY="$work/signer.p12" RECTANGLE_SIGN_PASS_FILE="$work/wrong-pass"
refused RECTANGLE_SIGN_KEY "has a passphrase" RECTANGLE_SIGN_KEY="$work/signer.p12"
refused RECTANGLE_SIGN_CERT "leave it unset" RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass" RECTANGLE_SIGN_CERT="$work/chain.pem"
refused RECTANGLE_PKCS11_MODULE "not set" \
  RECTANGLE_SIGN_KEY="pkcs11:token=rectangle;object=signer" RECTANGLE_SIGN_CERT="$work/chain.pem"
refused RECTANGLE_TIMESTAMP_URL "no time stamp" RECTANGLE_TIMESTAMP_URL="http://127.0.0.1:9/" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
refused RECTANGLE_SIGN_PASS_FILE "holds no passphrase" \
  RECTANGLE_SIGN_KEY="$work/signer.p12" RECTANGLE_SIGN_PASS_FILE="$work/empty-pass"
refused RECTANGLE_PKCS11_MODULE "is no PKCS#11 module that loads" \
  RECTANGLE_SIGN_KEY="pkcs11:token=rectangle;object=signer" RECTANGLE_SIGN_CERT="$work/chain.pem" \
  RECTANGLE_PKCS11_MODULE="$work/pass"
refused RECTANGLE_SIGN_KEY "no PEM private key can be read" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/garbage.key"
refused RECTANGLE_SIGN_KEY "has a passphrase" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/encrypted.key"
refused RECTANGLE_TIMESTAMP_CA "without RECTANGLE_TIMESTAMP_URL" RECTANGLE_TIMESTAMP_CA="$work/ca.pem" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
# A time limit is whole seconds from 1 to 3600: 0, however written, would be none at all.
for timeout in 0 00 000 3601 12345678901234567890123 1.5 -1; do
  refused RECTANGLE_TIMESTAMP_TIMEOUT "is not a number of seconds from 1 to 3600" \
    RECTANGLE_TIMESTAMP_TIMEOUT="$timeout" RECTANGLE_TIMESTAMP_URL="http://127.0.0.1:9/" \
    RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
done
# A time-stamping service that takes the connection and never answers: bounded in time.
# (It writes to a log of its own, so that it never holds ctest's output.)
python3 "$source/tests/silent_service.py" silent.port >silent.log 2>&1 </dev/null &
silent=$!
until [ -s silent.port ]; do sleep 0.1; done
started=$(date +%s)
refused RECTANGLE_TIMESTAMP_URL "gave no time stamp in 2 s" RECTANGLE_TIMESTAMP_TIMEOUT=2 \
  RECTANGLE_TIMESTAMP_URL="http://127.0.0.1:$(cat silent.port)/" \
  RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
kill "$silent"
silent=""
[ $(($(date +%s) - started)) -lt 60 ] || fail "the silent service held the release for a minute"
refused RECTANGLE_GPG_KEY "names 3 secret keys" RECTANGLE_GPG_KEY=rectangle.invalid
refused RECTANGLE_GPG_KEY "no secret key" RECTANGLE_GPG_KEY=0000000000000000000000000000000000000000
refused RECTANGLE_GPG_KEY "has expired" RECTANGLE_GPG_KEY=expired@rectangle.invalid
refused RECTANGLE_GPG_KEY "no gpg-agent holds" RECTANGLE_GPG_KEY=locked@rectangle.invalid

echo "== key files named from where they are, a name beginning with -"
cp chain.pem ./-chain.pem
cp signer.key ./-signer.key
(env RECTANGLE_SIGN_CERT=-chain.pem RECTANGLE_SIGN_KEY=-signer.key python3 -B "$source/scripts/release" \
  keys) </dev/null >signing.log 2>&1 || { cat signing.log; fail "keys named -chain.pem and -signer.key"; }
echo "signed with -chain.pem and -signer.key: $(tail -n 1 signing.log)"

echo "== key files that other users can read"
# warned VARIABLE MODE SETTING...: proving the keys warns about VARIABLE's file when its mode
# lets other users read it.
warned() {
  variable=$1
  shift
  (cd "$source" && env "$@" python3 -B scripts/release keys) </dev/null >signing.log 2>&1 ||
    { cat signing.log; fail "the keys were refused: $*"; }
  cat signing.log
  grep -q "^signing: warning: $variable: .* can be read by other users (mode 6[04][04])" signing.log
}
chmod 644 signer.key
warned RECTANGLE_SIGN_KEY RECTANGLE_SIGN_CERT="$work/chain.pem" \
  RECTANGLE_SIGN_KEY="$work/signer.key" || fail "no warning about signer.key, mode 644"
chmod 640 pass
warned RECTANGLE_SIGN_PASS_FILE RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass" || fail "no warning about the passphrase's file, mode 640"
chmod 600 signer.key pass
! warned "RECTANGLE_SIGN_[A-Z_]*" RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass" || fail "a warning about files of mode 600"

echo "== settings given to make"
# make takes a setting as it stands, in the environment and as an argument: a $ in it is
# never expanded.
rm -rf ran
for where in environment argument; do
  setting="RECTANGLE_GPG_KEY=\$(shell touch $work/ran)x\$\$y"
  if [ $where = environment ]; then
    (cd "$source" && env PATH="$work/bin:$PATH" "$setting" make --no-print-directory package) \
      </dev/null >make.log 2>&1 || true
  else
    (cd "$source" && env PATH="$work/bin:$PATH" make --no-print-directory package "$setting") \
      </dev/null >make.log 2>&1 || true
  fi
  cat make.log
  [ ! -e ran ] || fail "make ran the command in the setting given in the $where"
  grep -Fq "no secret key \$(shell touch $work/ran)x\$\$y in" make.log ||
    fail "the setting given in the $where did not reach the release step as it stands"
done
echo "every key that cannot sign was refused before the build"
