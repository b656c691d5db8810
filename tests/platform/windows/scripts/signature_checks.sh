#!/usr/bin/env bash
# The release's signatures, made as scripts/release.sh makes them (scripts/lib/signing.sh) and
# checked as a user checks them, with a throwaway OpenPGP key and a self-signed code-signing
# certificate made here:
# - SHA256SUMS.asc, a detached armoured signature of the checksums, verifies with only the public
#   key imported into a fresh keyring, and fails for checksums changed after the signing;
# - varntess.exe (as the zip holds it) and the installer, signed by osslsigncode, verify against
#   the certificate, and fail once a byte of them is changed; signed, the program still runs
#   (--version) and the installer still installs, under Wine.
#   signature_checks.sh VARNTESS_EXE SETUP.EXE VERSION
set -euo pipefail
exe=$1 setup=$2 version=$3
top=$(cd "$(dirname "$0")/../../../.." && pwd)
. "$top/scripts/lib/signing.sh"
for tool in gpg osslsigncode openssl wine; do
  command -v "$tool" >/dev/null || { echo "signature_checks: $tool is not installed"; exit 1; }
done

failures=0
fail() {
  echo "FAIL: signatures: $*"
  failures=$((failures + 1))
}
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winealsa.drv=d;winepulse.drv=d"
end_checks() {
  wineserver -k >/dev/null 2>&1 || true
  gpgconf --homedir "$work/signer" --kill all >/dev/null 2>&1 || true
  gpgconf --homedir "$work/user" --kill all >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap end_checks EXIT

# ---- The checksums' OpenPGP signature ----
mkdir -p -m 700 "$work/signer" "$work/user"
mkdir -p "$work/dist"
cp "$exe" "$setup" "$work/dist/"
(cd "$work/dist" && sha256sum -- * >SHA256SUMS)
GNUPGHOME=$work/signer gpg --batch --quiet --passphrase '' \
  --quick-generate-key "varntess release check <release-check@invalid>" ed25519 sign 1d
key=$(GNUPGHOME=$work/signer gpg --batch --with-colons --list-keys |
  awk -F: '$1 == "fpr" {print $10; exit}')
GNUPGHOME=$work/signer sign_checksums "$work/dist/SHA256SUMS" "$key" 2>"$work/sign.log" ||
  { cat "$work/sign.log"; fail "gpg could not sign SHA256SUMS"; }
head -1 "$work/dist/SHA256SUMS.asc" | grep -qx -- '-----BEGIN PGP SIGNATURE-----' ||
  fail "SHA256SUMS.asc is not an armoured signature"
# The user has only the public key.
GNUPGHOME=$work/signer gpg --batch --armor --export "$key" >"$work/public.asc"
GNUPGHOME=$work/user gpg --batch --quiet --import "$work/public.asc" 2>/dev/null
if ! (cd "$work/dist" && GNUPGHOME=$work/user gpg --batch --verify SHA256SUMS.asc SHA256SUMS \
  2>"$work/verify.log" && sha256sum --quiet -c SHA256SUMS); then
  cat "$work/verify.log"
  fail "the signed checksums do not verify"
fi
cp "$work/dist/SHA256SUMS" "$work/changed"
echo "0000000000000000000000000000000000000000000000000000000000000000  more.exe" >>"$work/changed"
GNUPGHOME=$work/user gpg --batch --verify "$work/dist/SHA256SUMS.asc" "$work/changed" 2>/dev/null &&
  fail "changed checksums verify against the signature"

# ---- Authenticode: the program and the installer ----
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/certificate.pem" \
  -days 2 -subj "/CN=varntess release check" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
printf 'throwaway\n' >"$work/password"
openssl pkcs12 -export -out "$work/certificate.pfx" -inkey "$work/key.pem" \
  -in "$work/certificate.pem" -passout "file:$work/password"
for file in "$work/dist/$(basename "$exe")" "$work/dist/$(basename "$setup")"; do
  name=$(basename "$file")
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$file" >/dev/null 2>&1 &&
    fail "$name verifies before it is signed"
  VARNTESS_PFX_PASSWORD_FILE=$work/password authenticode_sign "$file" "$work/certificate.pfx" ||
    { fail "$name could not be signed"; continue; }
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "signed $name does not verify"; }
  cp "$file" "$work/tampered"
  printf 'X' | dd of="$work/tampered" bs=1 seek=4096 conv=notrunc status=none
  osslsigncode verify -CAfile "$work/certificate.pem" -in "$work/tampered" >/dev/null 2>&1 &&
    fail "$name verifies with a byte changed"
done
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
signed_version=$(wine "$work/dist/$(basename "$exe")" --version 2>/dev/null | tr -d '\r') || true
[[ $signed_version == *"$version"* ]] ||
  fail "the signed program prints \"$signed_version\" for --version"
# NSIS checks its installer's own integrity before it starts: the signature must not break it.
wine "$work/dist/$(basename "$setup")" /S '/D=C:\signed' >/dev/null 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/drive_c/signed/varntess.exe" ] || fail "the signed installer installs nothing"

[ $failures -eq 0 ] || { echo "signature_checks: $failures failures"; exit 1; }
echo "signature_checks: the checksums' signature and both Authenticode signatures verify"
