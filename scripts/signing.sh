# shellcheck shell=sh
# shellcheck source=scripts/pass_file.sh disable=SC2154 # root: the caller's source folder
. "$root/scripts/pass_file.sh"
# Signing, read by scripts/package.sh: each key proved by signing a trial file with it and
# verifying the result as the user's system will, then the packages' signatures, each
# verified in turn. Keys come from outside (the repository and the build hold none):
#
#   RECTANGLE_SIGN_KEY  the Authenticode key (SHA-256 signatures on rectangle.exe, before the
#       zip and the installer take it, and on the installer), in one of three forms:
#         a PEM file (encrypted or not), with RECTANGLE_SIGN_CERT;
#         a PKCS#12 file, named *.p12 or *.pfx, that holds its certificates too;
#         a PKCS#11 URI (pkcs11:token=...;object=...) of a key on a token or HSM, reached
#           through the module RECTANGLE_PKCS11_MODULE names, with RECTANGLE_SIGN_CERT.
#   RECTANGLE_SIGN_CERT  the certificate chain, PEM, the signer's first.
#   RECTANGLE_SIGN_PASS_FILE  a file whose first line is the key's passphrase or the token's
#       PIN, without its line end (LF or CR LF); read once in a run (scripts/pass_file.sh,
#       so a FIFO will do), it is read by the tools themselves from a private copy and goes
#       on no command line.
#   RECTANGLE_TIMESTAMP_URL  an RFC 3161 time-stamping service that stamps each signature;
#       RECTANGLE_TIMESTAMP_CA its root certificate, when that is not in the system's store;
#       RECTANGLE_TIMESTAMP_TIMEOUT how long a signing waits for it (default 60 s).
#   RECTANGLE_GPG_KEY  a key in the caller's GnuPG home (GNUPGHOME, else ~/.gnupg): the RPMs'
#       signatures and SHA256SUMS.asc, a detached, armoured signature of SHA256SUMS. A
#       passphrase is the agent's business: at a terminal it asks, else it must hold it.
# The chain is verified against its own root where it holds one (a self-signed certificate),
# else against the system's store.
#
# Every failure stops with a message that names the setting and the reason (exit 4).

signing_fails() {
  echo "signing: $*" >&2
  exit 4
}

# The passphrase file as the caller named it (scripts/pass_file.sh reads it into a copy).
pass_named() { echo "${RECTANGLE_SIGN_PASS_NAMED:-${RECTANGLE_SIGN_PASS_FILE:-}}"; }

# The GnuPG home that RECTANGLE_GPG_KEY is in: the caller's.
gpg_home=${GNUPGHOME:-${HOME:-}/.gnupg}

authenticode_wanted() { [ -n "${RECTANGLE_SIGN_CERT:-}${RECTANGLE_SIGN_KEY:-}" ]; }
gpg_wanted() { [ -n "${RECTANGLE_GPG_KEY:-}" ]; }

# A private scratch folder for this run, removed as it ends: $scratch.
scratch=""
make_scratch() {
  [ -z "$scratch" ] || return 0
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/rectangle-signing.XXXXXX")
  # Within a private folder's run (scripts/private_folder.sh), its EXIT trap removes this too.
  [ -z "${private:-}" ] || return 0
  trap 'rm -rf "$scratch"; end_pass_file' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# The form of RECTANGLE_SIGN_KEY: pkcs11, pkcs12 or pem.
key_form() {
  case $RECTANGLE_SIGN_KEY in
    pkcs11:*) echo pkcs11 ;;
    *.[pP]12 | *.[pP][fF][xX]) echo pkcs12 ;;
    *) echo pem ;;
  esac
}

# openssl's -passin for the key: its passphrase file, else no passphrase.
passin() {
  if [ -n "${RECTANGLE_SIGN_PASS_FILE:-}" ]; then
    echo "file:$RECTANGLE_SIGN_PASS_FILE"
  else
    echo "pass:"
  fi
}

# Stops because RECTANGLE_SIGN_KEY, a file, has a passphrase that the one given does not
# open, or that none is given for.
passphrase_refused() {
  if [ -n "${RECTANGLE_SIGN_PASS_FILE:-}" ]; then
    signing_fails "RECTANGLE_SIGN_PASS_FILE: the passphrase in $(pass_named)" \
      "does not open $RECTANGLE_SIGN_KEY"
  fi
  signing_fails "RECTANGLE_SIGN_KEY: $RECTANGLE_SIGN_KEY has a passphrase;" \
    "name the file that holds it in RECTANGLE_SIGN_PASS_FILE"
}

# Checks that the Authenticode settings fit together and their files can be read, and
# collects the chain into $scratch/chain.pem and its roots into $scratch/roots.pem (none
# when the chain ends below a root, which the system's store must then hold).
authenticode_settings() {
  need openssl openssl
  need osslsigncode osslsigncode
  make_scratch
  [ -n "${RECTANGLE_SIGN_KEY:-}" ] ||
    signing_fails "RECTANGLE_SIGN_KEY: not set, and RECTANGLE_SIGN_CERT needs its private key"
  form=$(key_form)
  case $form in
    pkcs12)
      [ -z "${RECTANGLE_SIGN_CERT:-}" ] ||
        signing_fails "RECTANGLE_SIGN_CERT: leave it unset with a PKCS#12 key," \
          "whose file ($RECTANGLE_SIGN_KEY) holds the certificates"
      [ -r "$RECTANGLE_SIGN_KEY" ] ||
        signing_fails "RECTANGLE_SIGN_KEY: $RECTANGLE_SIGN_KEY cannot be read"
      # (A file from an older exporter needs OpenSSL's legacy algorithms.)
      if ! openssl pkcs12 -in "$RECTANGLE_SIGN_KEY" -passin "$(passin)" -nokeys \
        -out "$scratch/chain.pem" 2>"$scratch/pkcs12.log" &&
        ! openssl pkcs12 -legacy -in "$RECTANGLE_SIGN_KEY" -passin "$(passin)" -nokeys \
          -out "$scratch/chain.pem" 2>>"$scratch/pkcs12.log"; then
        if grep -q -i -e "mac verify" -e "invalid password" "$scratch/pkcs12.log"; then
          passphrase_refused
        fi
        signing_fails "RECTANGLE_SIGN_KEY: no PKCS#12 file can be read from $RECTANGLE_SIGN_KEY"
      fi
      ;;
    pkcs11)
      [ -n "${RECTANGLE_PKCS11_MODULE:-}" ] ||
        signing_fails "RECTANGLE_PKCS11_MODULE: not set, and RECTANGLE_SIGN_KEY, a PKCS#11 URI," \
          "needs the module that reaches its token"
      [ -r "$RECTANGLE_PKCS11_MODULE" ] ||
        signing_fails "RECTANGLE_PKCS11_MODULE: $RECTANGLE_PKCS11_MODULE cannot be read"
      ;;
    pem)
      [ -r "$RECTANGLE_SIGN_KEY" ] ||
        signing_fails "RECTANGLE_SIGN_KEY: $RECTANGLE_SIGN_KEY cannot be read"
      if ! openssl pkey -in "$RECTANGLE_SIGN_KEY" -passin "$(passin)" -noout \
        2>"$scratch/key.log"; then
        grep -q -e "ENCRYPTED" -- "$RECTANGLE_SIGN_KEY" && passphrase_refused
        signing_fails "RECTANGLE_SIGN_KEY: no PEM private key can be read from" \
          "$RECTANGLE_SIGN_KEY"
      fi
      ;;
  esac
  if [ "$form" != pkcs12 ]; then
    [ -n "${RECTANGLE_SIGN_CERT:-}" ] ||
      signing_fails "RECTANGLE_SIGN_CERT: not set, and RECTANGLE_SIGN_KEY needs its certificate"
    openssl x509 -in "$RECTANGLE_SIGN_CERT" -noout 2>/dev/null ||
      signing_fails "RECTANGLE_SIGN_CERT: no PEM certificate can be read from $RECTANGLE_SIGN_CERT"
    cp -- "$RECTANGLE_SIGN_CERT" "$scratch/chain.pem"
  fi
  if [ -n "${RECTANGLE_TIMESTAMP_CA:-}" ] && [ -z "${RECTANGLE_TIMESTAMP_URL:-}" ]; then
    signing_fails "RECTANGLE_TIMESTAMP_CA: set without RECTANGLE_TIMESTAMP_URL, the service" \
      "whose root it names"
  fi
  case $(timestamp_timeout) in
    "" | *[!0-9]* | 0) signing_fails "RECTANGLE_TIMESTAMP_TIMEOUT: $(timestamp_timeout) is not a" \
      "number of seconds" ;;
  esac
  if [ -n "${RECTANGLE_TIMESTAMP_CA:-}" ]; then
    openssl x509 -in "$RECTANGLE_TIMESTAMP_CA" -noout 2>/dev/null ||
      signing_fails "RECTANGLE_TIMESTAMP_CA: no PEM certificate can be read from" \
        "$RECTANGLE_TIMESTAMP_CA"
  fi
  # The chain's self-signed certificates: its roots.
  : >"$scratch/roots.pem"
  folder="$scratch" awk '
    /-----BEGIN CERTIFICATE-----/ { count++; file = ENVIRON["folder"] "/certificate-" count ".pem" }
    file != "" { print > file }
    /-----END CERTIFICATE-----/ { close(file); file = "" }' "$scratch/chain.pem"
  for certificate in "$scratch"/certificate-*.pem; do
    [ -f "$certificate" ] || continue
    if [ "$(openssl x509 -in "$certificate" -noout -subject_hash)" = \
      "$(openssl x509 -in "$certificate" -noout -issuer_hash)" ]; then
      cat "$certificate" >>"$scratch/roots.pem"
    fi
  done
}

# osslsigncode signs IN into OUT with the key, and OPTIONS after them.
authenticode_sign() {
  in=$1
  out=$2
  shift 2
  set -- -h sha256 -n Rectangle "$@"
  case $(key_form) in
    pkcs11)
      set -- -pkcs11module "$RECTANGLE_PKCS11_MODULE" -certs "$RECTANGLE_SIGN_CERT" \
        -key "$RECTANGLE_SIGN_KEY" "$@"
      ;;
    pkcs12) set -- -pkcs12 "$RECTANGLE_SIGN_KEY" "$@" ;;
    pem) set -- -certs "$RECTANGLE_SIGN_CERT" -key "$RECTANGLE_SIGN_KEY" "$@" ;;
  esac
  if [ -n "${RECTANGLE_SIGN_PASS_FILE:-}" ]; then
    set -- "$@" -readpass "$RECTANGLE_SIGN_PASS_FILE"
  elif [ "$(key_form)" != pkcs11 ]; then
    set -- "$@" -pass ""  # a file key without a passphrase: never a prompt
  fi
  rm -f "$out"
  if [ -n "${RECTANGLE_TIMESTAMP_URL:-}" ]; then
    # osslsigncode waits for the service without end: RECTANGLE_TIMESTAMP_TIMEOUT seconds at
    # the most (status 124 then).
    timeout "$(timestamp_timeout)" osslsigncode sign "$@" -ts "$RECTANGLE_TIMESTAMP_URL" \
      -in "$in" -out "$out"
  else
    osslsigncode sign "$@" -in "$in" -out "$out"
  fi
}

# How long a signing may wait for the time-stamping service, in seconds.
timestamp_timeout() { echo "${RECTANGLE_TIMESTAMP_TIMEOUT:-60}"; }

# osslsigncode verifies FILE's signature against the chain's roots (else the system's
# store), and its time stamp when one is asked for.
authenticode_verify() {
  file=$1
  set --
  [ ! -s "$scratch/roots.pem" ] || set -- -CAfile "$scratch/roots.pem"
  [ -z "${RECTANGLE_TIMESTAMP_CA:-}" ] || set -- "$@" -TSA-CAfile "$RECTANGLE_TIMESTAMP_CA"
  osslsigncode verify "$@" -in "$file" >"$scratch/verify.log" 2>&1 &&
    grep -q "^Signature verification: ok" "$scratch/verify.log" || return 1
  [ -z "${RECTANGLE_TIMESTAMP_URL:-}" ] ||
    grep -q "^Timestamp Server Signature verification: ok" "$scratch/verify.log"
}

# Stops with the reason why signing gave LOG, or its verification gave $scratch/verify.log.
authenticode_refused() {
  certificate=RECTANGLE_SIGN_CERT
  [ "$(key_form)" != pkcs12 ] || certificate=RECTANGLE_SIGN_KEY
  if [ "${2:-0}" = 124 ] && [ -n "${RECTANGLE_TIMESTAMP_URL:-}" ]; then
    signing_fails "RECTANGLE_TIMESTAMP_URL: $RECTANGLE_TIMESTAMP_URL gave no time stamp in" \
      "$(timestamp_timeout) s (RECTANGLE_TIMESTAMP_TIMEOUT)"
  fi
  for log in "$1" "$scratch/verify.log"; do
    [ -f "$log" ] || continue
    reason() { grep -q -e "$1" "$log"; }
    if reason "Unable to load PKCS#11 module" || reason "^Unable to load module"; then
      signing_fails "RECTANGLE_PKCS11_MODULE: $RECTANGLE_PKCS11_MODULE is no PKCS#11 module" \
        "that loads ($(head -n 1 "$log"))"
    elif reason "^Signature verification: ok" &&
      reason "^Timestamp Server Signature verification: failed"; then
      if [ -n "${RECTANGLE_TIMESTAMP_CA:-}" ]; then
        signing_fails "RECTANGLE_TIMESTAMP_URL: the time stamp from $RECTANGLE_TIMESTAMP_URL" \
          "does not verify against RECTANGLE_TIMESTAMP_CA ($RECTANGLE_TIMESTAMP_CA)"
      fi
      signing_fails "RECTANGLE_TIMESTAMP_URL: the time stamp from $RECTANGLE_TIMESTAMP_URL" \
        "does not verify against the system's store (a private service needs its root in" \
        "RECTANGLE_TIMESTAMP_CA)"
    elif [ "$(key_form)" = pkcs11 ] && [ -z "${RECTANGLE_SIGN_PASS_FILE:-}" ] &&
      { reason "private key was not found" || reason "object not found" ||
        reason "Failed to load private key"; }; then
      signing_fails "RECTANGLE_SIGN_PASS_FILE: not set, and the token shows its key" \
        "$RECTANGLE_SIGN_KEY only once given its PIN: name the file that holds it"
    elif reason "certificate has expired"; then
      signing_fails "$certificate: the signing certificate has expired" \
        "($(openssl x509 -in "$scratch/chain.pem" -noout -enddate))"
    elif reason "certificate is not yet valid"; then
      signing_fails "$certificate: the signing certificate is not yet valid" \
        "($(openssl x509 -in "$scratch/chain.pem" -noout -startdate))"
    elif reason "certificate purpose"; then
      signing_fails "$certificate: the signing certificate is not for code signing" \
        "(its extended key usage has no codeSigning)"
    elif reason "unable to get local issuer certificate" ||
      reason "unable to get issuer certificate" || reason "self.signed certificate" ||
      reason "unable to verify the first certificate"; then
      if [ -s "$scratch/roots.pem" ]; then
        signing_fails "$certificate: the certificate chain does not lead to its root" \
          "($(openssl x509 -in "$scratch/roots.pem" -noout -subject))"
      fi
      signing_fails "$certificate: the certificate chain leads to no root in the system's" \
        "store (add the chain's root to $certificate, or its intermediates)"
    elif reason "key values mismatch"; then
      signing_fails "$certificate: the signing certificate is not RECTANGLE_SIGN_KEY's" \
        "($RECTANGLE_SIGN_KEY)"
    elif reason "not supported for this key type"; then
      signing_fails "RECTANGLE_SIGN_KEY: osslsigncode cannot sign with this type of key" \
        "($RECTANGLE_SIGN_KEY); Authenticode takes RSA and ECDSA keys"
    elif reason "Login failed"; then
      signing_fails "RECTANGLE_SIGN_PASS_FILE: the token refuses the PIN" \
        "${RECTANGLE_SIGN_PASS_FILE:+in $(pass_named) }for $RECTANGLE_SIGN_KEY"
    elif reason "private key was not found" || reason "object not found"; then
      signing_fails "RECTANGLE_SIGN_KEY: no token that RECTANGLE_PKCS11_MODULE" \
        "($RECTANGLE_PKCS11_MODULE) reaches holds $RECTANGLE_SIGN_KEY"
    elif reason "bad decrypt" || reason "Wrong password" || reason "maybe wrong password"; then
      signing_fails "RECTANGLE_SIGN_PASS_FILE: the passphrase" \
        "${RECTANGLE_SIGN_PASS_FILE:+in $(pass_named) }does not open" \
        "RECTANGLE_SIGN_KEY ($RECTANGLE_SIGN_KEY)"
    elif reason "timestamping failed" || reason "Timestamp Server Signature verification: failed"; then
      signing_fails "RECTANGLE_TIMESTAMP_URL: no time stamp that verifies from" \
        "${RECTANGLE_TIMESTAMP_URL:-}${RECTANGLE_TIMESTAMP_CA:+ (against $RECTANGLE_TIMESTAMP_CA)}"
    fi
  done
  cat "$1" >&2
  [ ! -f "$scratch/verify.log" ] || cat "$scratch/verify.log" >&2
  signing_fails "RECTANGLE_SIGN_KEY: osslsigncode could not make a signature that verifies" \
    "with $RECTANGLE_SIGN_KEY"
}

# Proves the Authenticode key: a trial program signed with it, then verified.
prove_authenticode() {
  authenticode_settings
  need python3 python3
  # shellcheck disable=SC2154 # root: the project's folder, as scripts/package.sh sets it
  python3 "$root/scripts/trial_program.py" "$scratch/trial.exe"
  status=0
  authenticode_sign "$scratch/trial.exe" "$scratch/trial-signed.exe" >"$scratch/sign.log" 2>&1 ||
    status=$?
  if [ "$status" != 0 ] || ! authenticode_verify "$scratch/trial-signed.exe"; then
    authenticode_refused "$scratch/sign.log" "$status"
  fi
}

# Signs the Windows program or installer FILE in place, when the Authenticode key is given,
# and verifies the result. The signing time is SOURCE_DATE_EPOCH, so a signature is the same
# bytes on every build (an RSA signature has no random part): the program in the zip and in
# the installer is one file. A time stamp is the service's time, and then so is the
# signing time.
sign_authenticode() {
  authenticode_wanted || return 0
  authenticode_settings
  unsigned=$1
  set --
  [ -n "${RECTANGLE_TIMESTAMP_URL:-}" ] || set -- -time "$SOURCE_DATE_EPOCH"
  rm -f "$scratch/verify.log"
  status=0
  authenticode_sign "$unsigned" "$unsigned.signed" "$@" >"$scratch/sign.log" 2>&1 || status=$?
  if [ "$status" != 0 ] || ! authenticode_verify "$unsigned.signed"; then
    rm -f "$unsigned.signed"
    authenticode_refused "$scratch/sign.log" "$status"
  fi
  mv "$unsigned.signed" "$unsigned"
}

# gpg with ARGUMENTS in batch mode: at a terminal the agent may ask for a passphrase, else
# it must hold it already.
gpg_batch() {
  if [ -t 0 ]; then
    gpg --batch "$@"
  else
    gpg --batch --pinentry-mode error "$@"
  fi
}

# Stops with the reason why RECTANGLE_GPG_KEY could not sign, from gpg's LOG.
gpg_refused() {
  gpg --batch --list-secret-keys "$RECTANGLE_GPG_KEY" >/dev/null 2>&1 ||
    signing_fails "RECTANGLE_GPG_KEY: no secret key $RECTANGLE_GPG_KEY in the GnuPG home $gpg_home"
  case $(gpg --batch --with-colons --list-keys "$RECTANGLE_GPG_KEY" 2>/dev/null |
    awk -F: '$1 == "pub" { print $2; exit }') in
    e) signing_fails "RECTANGLE_GPG_KEY: the key $RECTANGLE_GPG_KEY has expired" ;;
    r) signing_fails "RECTANGLE_GPG_KEY: the key $RECTANGLE_GPG_KEY has been revoked" ;;
  esac
  if grep -q -i -e pinentry -e "Operation cancelled" -e "Bad passphrase" \
    -e "Inappropriate ioctl" -e "Timeout" "$1"; then
    signing_fails "RECTANGLE_GPG_KEY: the key $RECTANGLE_GPG_KEY has a passphrase that no" \
      "gpg-agent holds (unlock it first: sign something with it at a terminal, or preset" \
      "it with gpg-preset-passphrase)"
  fi
  if grep -q "Unusable secret key" "$1"; then
    signing_fails "RECTANGLE_GPG_KEY: the key $RECTANGLE_GPG_KEY cannot sign (its signing" \
      "subkeys have expired, have been revoked or are missing)"
  fi
  cat "$1" >&2
  signing_fails "RECTANGLE_GPG_KEY: gpg could not sign with $RECTANGLE_GPG_KEY"
}

# Signs FILE with RECTANGLE_GPG_KEY: an armoured, detached signature in SIGNATURE, verified.
sign_detached() {
  make_scratch
  gpg_batch --yes --armor --detach-sign --local-user "$RECTANGLE_GPG_KEY" \
    --output "$2" "$1" 2>"$scratch/gpg.log" || gpg_refused "$scratch/gpg.log"
  gpg --batch --status-fd 1 --verify "$2" "$1" 2>/dev/null | grep -q "^\[GNUPG:\] VALIDSIG " ||
    signing_fails "RECTANGLE_GPG_KEY: the signature made with $RECTANGLE_GPG_KEY does not verify"
}

# Proves the gpg key: one secret key of that name, a trial file signed with it, then verified.
prove_gpg_key() {
  need gpg gpg
  make_scratch
  matches=$(gpg --batch --with-colons --list-secret-keys -- "$RECTANGLE_GPG_KEY" 2>/dev/null |
    grep -c '^sec:') || :
  [ "${matches:-0}" -le 1 ] ||
    signing_fails "RECTANGLE_GPG_KEY: $RECTANGLE_GPG_KEY names $matches secret keys in" \
      "$gpg_home; give the fingerprint of the one to sign with"
  echo "A trial of the release's signing key" >"$scratch/trial.txt"
  sign_detached "$scratch/trial.txt" "$scratch/trial.txt.asc"
}

# Proves each key that is given.
prove_keys() {
  if authenticode_wanted; then prove_authenticode; fi
  if gpg_wanted; then prove_gpg_key; fi
}

# Warns when FILE, named by VARIABLE, can be read by other users.
warn_if_readable() {
  [ -f "$2" ] || return 0
  mode=$(stat -L -c %a -- "$2")
  [ $((0$mode & 077)) = 0 ] ||
    echo "signing: warning: $1: $2 can be read by other users (mode $mode); chmod 600 it" >&2
}

# TEXT with every % doubled: what rpm expands to TEXT itself.
rpm_literal() {
  printf '%s\n' "$1" | sed 's/%/%%/g'
}

# Signs the RPM FILE in place with RECTANGLE_GPG_KEY, when it is given. rpm names
# /usr/bin/gpg2, which Debian has not, and is kept from the user's own macros.
sign_rpm() {
  gpg_wanted || return 0
  need rpmsign rpm
  make_scratch
  HOME="$scratch" rpmsign --addsign --define "__gpg $(rpm_literal "$(command -v gpg)")" \
    --define "_gpg_path $(rpm_literal "$gpg_home")" \
    --define "_gpg_name $(rpm_literal "$RECTANGLE_GPG_KEY")" "$1" \
    >"$scratch/rpmsign.log" 2>&1 ||
    { cat "$scratch/rpmsign.log" >&2; signing_fails "rpmsign could not sign $1 with RECTANGLE_GPG_KEY"; }
}

# Says in one line whether the packages will be signed, after proving the keys.
report_signing() {
  prove_keys
  if authenticode_wanted && [ "$(key_form)" != pkcs11 ]; then
    warn_if_readable RECTANGLE_SIGN_KEY "$RECTANGLE_SIGN_KEY"
  fi
  if [ -n "${RECTANGLE_SIGN_PASS_FILE:-}" ]; then
    warn_if_readable RECTANGLE_SIGN_PASS_FILE "$(pass_named)"
  fi
  signed=""
  if authenticode_wanted; then
    signed="the Windows program and installer (Authenticode${RECTANGLE_TIMESTAMP_URL:+, time-stamped})"
  fi
  if gpg_wanted; then
    signed="${signed:+$signed, }the RPMs and SHA256SUMS (gpg key $RECTANGLE_GPG_KEY)"
  fi
  if [ -n "$signed" ]; then
    echo "Signing $signed."
  else
    echo "The packages are unsigned (RECTANGLE_SIGN_KEY with its certificate, and RECTANGLE_GPG_KEY, sign them)."
  fi
}

# The passphrase's file, read once in the run (scripts/pass_file.sh); a copy made here goes
# with the scratch folder's EXIT trap.
take_pass_file
[ -z "$pass_folder" ] || make_scratch
