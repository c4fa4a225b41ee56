#!/bin/sh
# Signs the packages as a release would, with keys made here and thrown away: a certificate
# authority and a code-signing certificate it issues, and a gpg key. Packs the RPM of the
# Linux tree and the zip and installer of the Windows tree, signed, into OUT, and checks
# every signature with the ecosystem's own tool: osslsigncode against that authority for the
# program in the zip and for the installer (and not against another one), rpm -K with the
# imported key (and not without it), gpg for SHA256SUMS.asc and the source tarball's
# signature, sha256sum -c for SHA256SUMS.
# Then the Windows program and installer signed with the key in the other forms a publisher
# keeps it in, a passphrase-protected PKCS#12 file and a key on a PKCS#11 token (SoftHSM),
# the passphrase and the PIN in no file of the tree or the packages; and with time stamps
# from a time-stamping service of the test's own.
# Usage: tests/signed_packages.sh WORKDIR OUT LINUX-TREE WINDOWS-TREE
# (RECTANGLE_TEST_PKCS11_MODULE names SoftHSM's PKCS#11 module.)
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1" "$2"
mkdir -p "$1" "$2"
work=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
linux_tree=$(cd "$3" && pwd)
windows_tree=$(cd "$4" && pwd)
cd "$work"
# shellcheck source=tests/signing_keys.sh
. "$source/tests/signing_keys.sh"
stamper=""
feeder=""
# The time-stamping service and the FIFO's feeder end with the test, however it ends.
end_services() {
  for service in "$stamper" "$feeder"; do
    [ -z "$service" ] || kill "$service" 2>/dev/null || :
  done
}
trap 'end_keys; end_services' EXIT

echo "== signed packages"
(
  export RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
  export RECTANGLE_GPG_KEY="$fingerprint"
  python3 -B "$source/scripts/release" keys
  python3 -B "$source/scripts/release" pack rpm "$out" "$linux_tree"
  python3 -B "$source/scripts/release" pack zip "$out" "$windows_tree"
  python3 -B "$source/scripts/release" pack msi "$out" "$windows_tree"
  python3 -B "$source/scripts/release" pack source "$out"
  python3 -B "$source/scripts/release" pack sums "$out"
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
# The release carries the public key that signs it, the signing key's fingerprint alone.
[ "$(gpg --batch --with-colons --show-keys "$out/rectangle-release-key.asc" |
  sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)" = "$fingerprint" ] ||
  fail "rectangle-release-key.asc is not the signing key's public half"
grep -q " rectangle-release-key.asc\$" "$out/SHA256SUMS" || fail "SHA256SUMS lists no release key"
(cd "$out" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS"
for tarball in "$out"/rectangle-*.tar.xz; do
  gpg --batch --verify "$tarball.asc" "$tarball" || fail "$tarball.asc"
  grep -q " $(basename "$tarball")\$" "$out/SHA256SUMS" || fail "SHA256SUMS lists no source tarball"
done

# windows_signed FOLDER SETTING...: the zip and the installer packed into FOLDER with the
# Authenticode key that SETTINGs give, and the program in the zip and the installer verified
# against the test authority; their time stamps too when $stamped is set.
stamped=""
fed_fifo=""
windows_signed() {
  folder=$1
  shift
  for kind in zip msi; do
    # A FIFO named in $fed_fifo is fed once for each run, once the run before has read it
    # and gone (fed twice at once, the first run could read both).
    feeder=""
    if [ -n "$fed_fifo" ]; then
      cat pass >"$fed_fifo" &
      feeder=$!
    fi
    env "$@" python3 -B "$source/scripts/release" pack "$kind" "$folder" "$windows_tree" >/dev/null ||
      fail "packing the $kind with $*"
    if [ -n "$feeder" ]; then
      for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$feeder" 2>/dev/null && sleep 0.2; done
      if kill "$feeder" 2>/dev/null; then fail "the $kind run did not read $fed_fifo"; fi
    fi
  done
  rm -rf unpacked
  mkdir unpacked
  (cd unpacked && cmake -E tar xf "$folder"/rectangle-*-win64.zip)
  for file in unpacked/rectangle-*-win64/rectangle.exe "$folder"/rectangle-*-win64.msi; do
    set -- -CAfile ca.pem
    [ -z "$stamped" ] || set -- "$@" -TSA-CAfile stamper-ca.pem
    if ! { osslsigncode verify "$@" -in "$file" >verify.log 2>&1 &&
      grep -q "^Signature verification: ok" verify.log; }; then
      cat verify.log
      fail "$file: no signature from the test authority"
    fi
    grep -q "Subject: /CN=Rectangle test signer" verify.log || fail "$file: another signer"
    if [ -n "$stamped" ]; then
      grep -q "^Timestamp Server Signature verification: ok" verify.log ||
        { cat verify.log; fail "$file: no time stamp that verifies"; }
      echo "signed and time-stamped: $(basename "$file")"
    else
      echo "signed: $(basename "$file")"
    fi
  done
}

echo "== a passphrase-protected PKCS#12 file"
passphrase="rectangle test passphrase $$"
echo "$passphrase" >pass
chmod 600 pass
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:pass \
  -out signer.p12
windows_signed "$out/pkcs12" RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass"
if grep -r -l -F "$passphrase" "$windows_tree" "$out"; then
  fail "the passphrase is in the files above"
fi
# The passphrase read once in a run: through a FIFO (fed once for each package's run), and
# with the line end of a file written on Windows.
mkfifo pass.fifo
fed_fifo="$work/pass.fifo"
windows_signed "$out/fifo" RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass.fifo"
fed_fifo=""
printf '%s\r\n' "$passphrase" >pass-crlf
chmod 600 pass-crlf
windows_signed "$out/crlf" RECTANGLE_SIGN_KEY="$work/signer.p12" \
  RECTANGLE_SIGN_PASS_FILE="$work/pass-crlf"

echo "== a key on a PKCS#11 token"
[ -n "${RECTANGLE_TEST_PKCS11_MODULE:-}" ] || fail "RECTANGLE_TEST_PKCS11_MODULE is not set"
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' \
  "$work" >softhsm2.conf
SOFTHSM2_CONF="$work/softhsm2.conf"
export SOFTHSM2_CONF
pin="rectangle-pin-$$"
echo "$pin" >pin
echo "not the pin" >wrong-pin
chmod 600 pin wrong-pin
softhsm2-util --init-token --free --label "Rectangle test token" --so-pin "so-$pin" \
  --pin "$pin" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in signer.key -out signer.p8
softhsm2-util --import signer.p8 --token "Rectangle test token" --label "code signing" --id 01 \
  --pin "$pin" >/dev/null
rm signer.p8
token="pkcs11:token=Rectangle%20test%20token"
windows_signed "$out/pkcs11" RECTANGLE_SIGN_KEY="$token;object=code%20signing;type=private" \
  RECTANGLE_PKCS11_MODULE="$RECTANGLE_TEST_PKCS11_MODULE" RECTANGLE_SIGN_CERT="$work/chain.pem" \
  RECTANGLE_SIGN_PASS_FILE="$work/pin"
if grep -r -l -F "$pin" "$windows_tree" "$out"; then
  fail "the PIN is in the files above"
fi
# token_refused REASON OBJECT PIN-FILE: the key OBJECT on the token, with the PIN in PIN-FILE,
# stops the release step, saying REASON.
token_refused() {
  set -- "$1" "$2" RECTANGLE_SIGN_KEY="$token;object=$2" RECTANGLE_SIGN_CERT="$work/chain.pem" \
    RECTANGLE_PKCS11_MODULE="$RECTANGLE_TEST_PKCS11_MODULE" ${3:+"RECTANGLE_SIGN_PASS_FILE=$work/$3"}
  if (cd "$source" && shift 2 && env "$@" python3 -B scripts/release keys) </dev/null >refused.log 2>&1; then
    cat refused.log
    fail "signed with $2"
  fi
  cat refused.log
  grep -q "^signing: RECTANGLE_SIGN_[A-Z_]*: .*$1" refused.log || fail "the message does not say '$1'"
}
token_refused "refuses the PIN" "code%20signing" wrong-pin
token_refused "holds" "no%20such%20key" pin
token_refused "only once given its PIN" "code%20signing" ""

echo "== time stamps"
# A time-stamping authority of the test's own, its certificate for time stamping alone, and
# the service answering on a port of the loopback interface.
quiet openssl_at "2000-01-01 00:00:00" req -x509 -newkey rsa:2048 -nodes -keyout stamper-ca.key \
  -out stamper-ca.pem -days 40000 -subj "/CN=Rectangle test time-stamping authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
quiet openssl_at "2000-01-01 00:00:00" req -newkey rsa:2048 -nodes -keyout stamper.key \
  -out stamper.csr -subj "/CN=Rectangle test time stamps"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' \
  >stamper.ext
quiet openssl_at "2000-01-01 00:00:00" x509 -req -in stamper.csr -CA stamper-ca.pem \
  -CAkey stamper-ca.key -CAcreateserial -days 40000 -extfile stamper.ext -out stamper.pem
echo 01 >stamper.serial
printf '%s\n' "[ tsa ]" "default_tsa = stamper" "[ stamper ]" "serial = $work/stamper.serial" \
  "crypto_device = builtin" "signer_digest = sha256" "default_policy = 1.3.6.1.4.1.4146.2.3" \
  "digests = sha256, sha384, sha512" "accuracy = secs:1" "ordering = no" "tsa_name = no" \
  "ess_cert_id_chain = no" "ess_cert_id_alg = sha256" >stamper.cnf
python3 "$source/tests/timestamp_server.py" stamper.cnf stamper.pem stamper.key stamper.address \
  >stamper.log 2>&1 </dev/null &
stamper=$!
waited=0
until [ -s stamper.address ]; do
  kill -0 "$stamper" 2>/dev/null || fail "the time-stamping service did not start"
  [ "$waited" -lt 300 ] || fail "the time-stamping service did not start in 30 s"
  sleep 0.1
  waited=$((waited + 1))
done
stamped=yes
windows_signed "$out/stamped" RECTANGLE_SIGN_CERT="$work/chain.pem" \
  RECTANGLE_SIGN_KEY="$work/signer.key" RECTANGLE_TIMESTAMP_URL="$(cat stamper.address)" \
  RECTANGLE_TIMESTAMP_CA="$work/stamper-ca.pem"
# A time stamp that does not verify names the service, not the signer's chain: one checked
# against another authority, and a private service's without its root.
address=$(cat stamper.address)
for authority in "$work/other-ca.pem" ""; do
  if (cd "$source" && env RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key" \
    RECTANGLE_TIMESTAMP_URL="$address" ${authority:+"RECTANGLE_TIMESTAMP_CA=$authority"} \
    python3 -B scripts/release keys) </dev/null >refused.log 2>&1; then
    cat refused.log
    fail "signed with a time stamp that does not verify${authority:+ against $authority}"
  fi
  grep -q "^signing: RECTANGLE_TIMESTAMP_URL: the time stamp from .* does not verify" refused.log ||
    { cat refused.log; fail "the refusal of the time stamp${authority:+ against $authority}"; }
  echo "refused: $(grep '^signing: ' refused.log)"
done
echo "every signature checks out"
