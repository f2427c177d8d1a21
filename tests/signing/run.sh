#!/usr/bin/env bash
# Authenticode signing of the Windows build, end to end: a throwaway CA and
# code-signing certificate made with openssl for this run only (in a temporary
# folder, removed at the end), signed builds checked with osslsigncode, one run
# under Wine through tests/e2e/run.sh, and every bad input refused.
#
#   tests/signing/run.sh [WORK_DIR]     (default: build/signing)
#
# Prints each check's result, ends with "N passed, N failed, N skipped"; exits
# non-zero on any failure.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$source_dir/build/signing}
toolchain=$source_dir/cmake/mingw-i686.cmake
jobs=$(nproc)

echo "== signing"
result_width=44
source "$source_dir/tests/results.sh"

require_tools osslsigncode openssl cmake i686-w64-mingw32-g++ grep cmp dd od

rm -rf "$work"
mkdir -p "$work"
secrets=$(mktemp -d)
chmod 755 "$secrets"   # the unreadable-file cases run as another user, who must reach the folder
trap 'rm -rf "$secrets"' EXIT

# ---- A throwaway CA and code-signing certificate -----------------------------------
# Valid from 2000 on: the signing time is the last commit's, older than this run.
make_certificates() {
  local dir=$secrets
  mkdir -p "$dir/db" && : >"$dir/db/index.txt" && echo 01 >"$dir/db/serial"
  cat >"$dir/ca.cnf" <<EOF
[ca]
default_ca = test_ca
[test_ca]
database = $dir/db/index.txt
serial = $dir/db/serial
new_certs_dir = $dir/db
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
  local dates=(-startdate 20000101000000Z -enddate 20991231000000Z)
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.csr" -config "$dir/ca.cnf" \
    -subj "/CN=Brindlex Test CA" &&
    openssl ca -batch -config "$dir/ca.cnf" -selfsign -keyfile "$dir/ca.key" -in "$dir/ca.csr" \
      -out "$dir/ca.pem" -extensions ca_ext "${dates[@]}" -notext &&
    openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/signer.key" -out "$dir/signer.csr" \
      -config "$dir/ca.cnf" -subj "/CN=Brindlex Test Signer" &&
    openssl ca -batch -config "$dir/ca.cnf" -cert "$dir/ca.pem" -keyfile "$dir/ca.key" -in "$dir/signer.csr" \
      -out "$dir/signer.pem" -extensions signer_ext "${dates[@]}" -notext &&
    openssl rand -hex 16 >"$dir/password" &&
    openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" -certfile "$dir/ca.pem" \
      -out "$dir/signer.p12" -passout "file:$dir/password" &&
    echo "not the password" >"$dir/wrong-password" &&
    # A second CA that signed nothing here, for the check that verification is real.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/other.key" -out "$dir/other-ca.pem" -days 2 \
      -subj "/CN=Some Other CA"
}
if ! make_certificates >"$work/certificates.log" 2>&1; then
  fail "test certificates" "$(tail -5 "$work/certificates.log")"
  summary
  exit 1
fi
p12=$secrets/signer.p12
password_file=$secrets/password
password=$(cat "$password_file")
ca=$secrets/ca.pem

configure() {  # DIR [cmake args...]
  local dir=$1
  shift
  cmake -S "$source_dir" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
}
signed_build() {  # DIR [cmake args...]: configure and build everything, with the full commands in the log
  configure "$@" && cmake --build "$1" -j"$jobs" -- VERBOSE=1
}

# ---- Signed builds ----------------------------------------------------------------------
echo "building two signed builds and a third at another SOURCE_DATE_EPOCH"
a=$work/signed-a
b=$work/signed-b
c=$work/signed-epoch
(unset SOURCE_DATE_EPOCH; signed_build "$a" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file") \
  >"$work/signed-a.log" 2>&1
status_a=$?
(unset SOURCE_DATE_EPOCH; signed_build "$b" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file") \
  >"$work/signed-b.log" 2>&1
status_b=$?
epoch=1700000000
(export SOURCE_DATE_EPOCH=$epoch
  configure "$c" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file" &&
  cmake --build "$c" -j"$jobs" --target BrindlexSetup_signed) >"$work/signed-epoch.log" 2>&1
status_c=$?

verify() {  # FILE [CA]: osslsigncode's verification against the test CA
  osslsigncode verify -CAfile "${2:-$ca}" -in "$1" 2>&1
}

name="signed build"
if [ $status_a -ne 0 ]; then
  fail "$name" "$(tail -20 "$work/signed-a.log")"
else
  pass "$name"
fi

name="installer verifies against the test CA"
if [ $status_a -eq 0 ] && report=$(verify "$a/BrindlexSetup.exe"); then
  problems=
  grep -q 'Message digest algorithm *: *SHA256' <<<"$report" || problems+="digest is not SHA-256"$'\n'
  grep -q 'Text description: Brindlex installation$' <<<"$report" || problems+="description is not \"Brindlex installation\""$'\n'
  [ -z "$problems" ] && pass "$name" || fail "$name" "$problems$report"
else
  fail "$name" "${report:-no signed build}"
fi

name="stand-in product signed before compression"
if [ $status_a -eq 0 ] && report=$(verify "$a/payload/product/Brindlex.exe"); then
  # The payload is the compression of the signed file, nothing else.
  if "$a/payload/szdd-host/szdd-compress" "$a/payload/product/Brindlex.exe" "$work/recompressed.ex_" &&
    cmp -s "$work/recompressed.ex_" "$a/payload/BRINDLEX.EX_"; then
    pass "$name"
  else
    fail "$name" "the payload is not the compressed signed product"
  fi
else
  fail "$name" "${report:-no signed build}"
fi

# A packager's product, unsigned: named when configuring; with BRINDLEX_SIGN_PRODUCT a
# copy is signed with the same certificate and time, and that copy is the payload,
# the same bytes in a second build.
name="unsigned product named, and signed on request"
product=$a/tests/packager/PackagerProduct.exe
if [ $status_a -ne 0 ]; then
  fail "$name" "no signed build"
else
  problems=
  for dir in product-signed-a product-signed-b; do
    (unset SOURCE_DATE_EPOCH
      configure "$work/$dir" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file" \
        -DBRINDLEX_EXE="$product" -DBRINDLEX_SIGN_PRODUCT="$([ $dir = product-signed-a ] && echo OFF || echo ON)" &&
      configure "$work/$dir" -DBRINDLEX_SIGN_PRODUCT=ON &&
      cmake --build "$work/$dir" -j"$jobs" --target payload) >"$work/$dir.log" 2>&1 || problems+="the build in $dir failed"$'\n'
  done
  # CMake wraps a warning's lines: the words are looked for with the lines joined.
  tr -s ' \n' ' ' <"$work/product-signed-a.log" | grep -q 'is not signed: the installer will be' ||
    problems+="configuring with the unsigned product did not name it"$'\n'
  signed_product=$work/product-signed-a/payload/signed-product/Brindlex.exe
  if ! report=$(verify "$signed_product"); then problems+="the product's copy does not verify: $report"$'\n'
  elif ! grep -q 'Text description: Brindlex$' <<<"$report"; then problems+="the product's copy is not described as \"Brindlex\""$'\n'
  fi
  cmp -s "$signed_product" "$work/product-signed-b/payload/signed-product/Brindlex.exe" ||
    problems+="two builds signed the product differently"$'\n'
  "$a/payload/szdd-host/szdd-compress" "$signed_product" "$work/product-recompressed.ex_" &&
    cmp -s "$work/product-recompressed.ex_" "$work/product-signed-a/payload/BRINDLEX.EX_" ||
    problems+="the payload is not the compressed signed copy"$'\n'
  [ -z "$problems" ] && pass "$name" || fail "$name" "$problems"
fi

name="another CA does not verify it"
if [ $status_a -eq 0 ] && ! verify "$a/BrindlexSetup.exe" "$secrets/other-ca.pem" >/dev/null; then
  pass "$name"
else
  fail "$name" "osslsigncode verify accepted a CA that signed nothing"
fi

name="password nowhere in the build"
if [ $status_a -eq 0 ]; then
  found=$(grep -rlF -- "$password" "$a" "$work/signed-a.log" 2>/dev/null)
  grep -q 'sign-file.cmake' "$work/signed-a.log" || found+=$'\n'"(the build log shows no signing command: is VERBOSE working?)"
  [ -z "$found" ] && pass "$name" || fail "$name" "found in: $found"
else
  fail "$name" "no signed build"
fi

# One byte of the payload resource changed: the signature must no longer hold.
name="changed payload byte fails verification"
if [ $status_a -eq 0 ]; then
  payload=$a/payload/BRINDLEX.EX_
  payload_size=$(stat -c %s "$payload")
  offset=$(grep -obUaF "$(head -c 8 "$payload")" "$a/BrindlexSetup.exe" | head -1 | cut -d: -f1)
  tampered=$work/tampered.exe
  cp "$a/BrindlexSetup.exe" "$tampered"
  if [ -z "$offset" ] || ! cmp -s -n "$payload_size" -i "$offset:0" "$tampered" "$payload"; then
    fail "$name" "the payload's bytes are not found whole in the signed installer"
  else
    at=$((offset + payload_size / 2))
    byte=$(od -An -tu1 -j "$at" -N1 "$tampered" | tr -d ' ')
    printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$tampered" bs=1 seek="$at" conv=notrunc status=none
    if cmp -s "$tampered" "$a/BrindlexSetup.exe"; then
      fail "$name" "the byte did not change"
    elif verify "$tampered" >"$work/tampered.txt"; then
      fail "$name" "verification still succeeds: $(tail -3 "$work/tampered.txt")"
    else
      pass "$name"
    fi
  fi
else
  fail "$name" "no signed build"
fi

name="two signed builds are identical"
if [ $status_a -ne 0 ] || [ $status_b -ne 0 ]; then
  fail "$name" "second build: $(tail -5 "$work/signed-b.log")"
elif cmp "$a/BrindlexSetup.exe" "$b/BrindlexSetup.exe" >"$work/cmp.txt" 2>&1 &&
  cmp "$a/payload/product/Brindlex.exe" "$b/payload/product/Brindlex.exe" >>"$work/cmp.txt" 2>&1; then
  pass "$name"
  echo "      sha256 $(sha256sum "$a/BrindlexSetup.exe" | cut -d' ' -f1)"
else
  fail "$name" "$(cat "$work/cmp.txt")"
fi

name="SOURCE_DATE_EPOCH sets the signing time"
expected_time=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M:%S %Y GMT')
if [ $status_c -ne 0 ]; then
  fail "$name" "$(tail -10 "$work/signed-epoch.log")"
elif report=$(verify "$c/BrindlexSetup.exe") && grep -qF "Signing time: $expected_time" <<<"$report"; then
  pass "$name"
else
  fail "$name" "expected \"Signing time: $expected_time\" in: $(grep -i 'signing time' <<<"$report")"
fi

name="signed build installs under Wine"
if [ $status_a -ne 0 ]; then
  fail "$name" "no signed build"
elif bash "$source_dir/tests/e2e/run.sh" "$a" default-installation >"$work/e2e.log" 2>&1 &&
  grep -q '^1 passed, 0 failed' "$work/e2e.log"; then
  pass "$name"
else
  fail "$name" "$(tail -15 "$work/e2e.log")"
fi
rm -rf "$a/e2e"

# ---- Bad inputs ----------------------------------------------------------------------------
# Each must stop with its message and leave no file that looks signed.
signed_looking() {  # DIR: the outputs a signing build makes, where they exist
  local dir=$1 file
  for file in "$dir/BrindlexSetup.exe" "$dir/payload/product/Brindlex.exe"; do
    [ -e "$file" ] && echo "$file"
  done
  find "$dir" -name '*.signing' 2>/dev/null
}

bad_input() {  # NAME MESSAGE-PATTERN DIR COMMAND...
  local name=$1 pattern=$2 dir=$3
  shift 3
  local log=$dir.log
  if "$@" >"$log" 2>&1; then
    fail "$name" "succeeded; expected an error matching: $pattern"
    return
  fi
  if ! grep -qE -- "$pattern" "$log"; then
    fail "$name" "no message matching \"$pattern\": $(grep -iE 'error|fail' "$log" | head -8)"
    return
  fi
  local left
  left=$(signed_looking "$dir")
  if [ -n "$left" ]; then
    fail "$name" "left a signed-looking file: $left"
    return
  fi
  if grep -qF -- "$password" "$log"; then
    fail "$name" "the password appears in the output"
    return
  fi
  pass "$name"
  rm -rf "$dir"
}
configure_only() { configure "$@"; }
build_signed_target() {  # DIR [cmake args...]
  configure "$@" && cmake --build "$1" -j"$jobs" --target BrindlexSetup_signed
}

echo "bad inputs:"
bad_input "missing certificate" "BRINDLEX_SIGN_PKCS12: no such file" "$work/no-certificate" \
  configure_only "$work/no-certificate" -DBRINDLEX_SIGN_PKCS12="$secrets/absent.p12" \
  -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file"
bad_input "missing password file" "BRINDLEX_SIGN_PASSWORD_FILE: no such file" "$work/no-password" \
  configure_only "$work/no-password" -DBRINDLEX_SIGN_PKCS12="$p12" \
  -DBRINDLEX_SIGN_PASSWORD_FILE="$secrets/absent-password"
bad_input "certificate without password file" "BRINDLEX_SIGN_PASSWORD_FILE is not set" "$work/half-set" \
  configure_only "$work/half-set" -DBRINDLEX_SIGN_PKCS12="$p12"
bad_input "osslsigncode missing" "signing needs osslsigncode" "$work/no-tool" \
  configure_only "$work/no-tool" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file" \
  -DBRINDLEX_OSSLSIGNCODE="$secrets/no-such-osslsigncode"
bad_input "wrong password" "signing Brindlex.exe failed: osslsigncode with" "$work/wrong-password" \
  build_signed_target "$work/wrong-password" -DBRINDLEX_SIGN_PKCS12="$p12" \
  -DBRINDLEX_SIGN_PASSWORD_FILE="$secrets/wrong-password"
bad_input "product signing without signing" "BRINDLEX_SIGN_PRODUCT is on but signing is off" "$work/product-unsigned" \
  configure_only "$work/product-unsigned" -DBRINDLEX_EXE="$a/tests/packager/PackagerProduct.exe" \
  -DBRINDLEX_SIGN_PRODUCT=ON
# A closed port on this machine: the connection is refused at once, no network needed.
port=
for candidate in 9 47 4 1; do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  fail "unreachable timestamp server" "no closed port found among 9 47 4 1 on 127.0.0.1"
else
  bad_input "unreachable timestamp server" "timestamp server http://127.0.0.1:$port/" "$work/no-timestamp" \
    build_signed_target "$work/no-timestamp" -DBRINDLEX_SIGN_PKCS12="$p12" \
    -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file" -DBRINDLEX_SIGN_TIMESTAMP_URL="http://127.0.0.1:$port/"
fi

# Unreadable files: a file's mode does not stop root, so as root the configuring
# runs as the unprivileged user nobody, against copies only root may read.
cp "$p12" "$secrets/locked.p12"
cp "$password_file" "$secrets/locked-password"
chmod 000 "$secrets/locked.p12" "$secrets/locked-password"
chmod 644 "$p12" "$password_file" # readable by nobody only where the case needs it
as_reader=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_reader=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env)
  else
    as_reader=(missing)
  fi
fi
unreadable_case() {  # NAME PATTERN DIR CMAKE-ARGS...
  local name=$1 pattern=$2 dir=$3
  shift 3
  if [ "${as_reader[0]:-}" = missing ]; then
    fail "$name" "running as root needs setpriv and the user nobody to make a file unreadable"
    return
  fi
  mkdir -p "$dir"
  [ ${#as_reader[@]} -gt 0 ] && chown nobody "$dir"
  bad_input "$name" "$pattern" "$dir" \
    "${as_reader[@]}" env PATH="$PATH" cmake -S "$source_dir" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
}
unreadable_case "unreadable certificate" "BRINDLEX_SIGN_PKCS12: the file cannot be read" "$work/locked-certificate" \
  -DBRINDLEX_SIGN_PKCS12="$secrets/locked.p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$password_file"
unreadable_case "unreadable password file" "BRINDLEX_SIGN_PASSWORD_FILE: the file cannot be read" \
  "$work/locked-password" -DBRINDLEX_SIGN_PKCS12="$p12" -DBRINDLEX_SIGN_PASSWORD_FILE="$secrets/locked-password"

summary
[ "$failed" -eq 0 ]
