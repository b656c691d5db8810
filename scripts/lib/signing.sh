# shellcheck shell=bash
# The release's signatures. Sourced:
#   . scripts/lib/signing.sh
#   sign_checksums SHA256SUMS KEYID      writes SHA256SUMS.asc beside it: a detached, armoured
#                                        OpenPGP signature by gpg's key KEYID (gpg's own agent
#                                        asks for its passphrase)
#   authenticode_sign FILE CERT.pfx      signs the Windows program or installer FILE in place with
#                                        osslsigncode, by the code-signing certificate and key in
#                                        CERT.pfx (PKCS#12); its password is read from the file
#                                        VARNTESS_PFX_PASSWORD_FILE where that is set, else it has
#                                        none. With VARNTESS_TIMESTAMP_URL, a time-stamping
#                                        authority counter-signs, so the signature outlives the
#                                        certificate.
# Each returns 0 once done, 1 with the tool's own output where it fails.

sign_checksums() {
  local sums=$1 key=$2
  rm -f "$sums.asc"
  gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$sums.asc" "$sums"
}

authenticode_sign() {
  local file=$1 pfx=$2 folder status=0
  folder=$(mktemp -d)
  local password=(-pass "")
  [ -z "${VARNTESS_PFX_PASSWORD_FILE:-}" ] || password=(-readpass "$VARNTESS_PFX_PASSWORD_FILE")
  local timestamp=()
  [ -z "${VARNTESS_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$VARNTESS_TIMESTAMP_URL")
  if osslsigncode sign -pkcs12 "$pfx" "${password[@]}" "${timestamp[@]}" -h sha256 \
    -n varntess -in "$file" -out "$folder/signed" >"$folder/log" 2>&1; then
    chmod --reference="$file" "$folder/signed"
    mv "$folder/signed" "$file"
  else
    cat "$folder/log" >&2
    status=1
  fi
  rm -rf "$folder"
  return $status
}
