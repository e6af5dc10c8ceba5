#!/usr/bin/env bash
# Authenticode signing with a throwaway certificate authority made here: copies of both
# distribution folders signed by the build's signing command, the installer built from them by
# the build's installer command with its signing definitions, then osslsigncode's verification
# against that CA of every binary of both folders, of the installer, of the uninstaller it was
# built with, of the uninstaller the installer puts in place when it runs (in a Wine prefix of its
# own) and of the files it installs, and of copies of the Windows Installer packages PACKAGE...
# signed by the build's signing command, as a signed build signs them; a binary changed after
# signing must fail it.
#   signing_test.sh WORK OPENSSL OSSLSIGNCODE X86_DIST_DIR X64_DIST_DIR SETUP_EXE PACKAGE...
#       -- SIGN_COMMAND... -- INSTALLER_COMMAND...
# The commands name WORK/signer.p12, WORK/password, WORK/x86/Tessary, WORK/x64/Tessary and
# SETUP_EXE, which this script makes; the installer command writes its uninstaller into
# SETUP_EXE's folder, as <setup>-uninstaller/uninstall.exe.
set -euo pipefail
work=$1 openssl=$2 osslsigncode=$3 x86_dist=$4 x64_dist=$5 setup=$6
shift 6
packages=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  packages+=("$1")
  shift
done
[ "${1:-}" = -- ] || { echo "signing_test: expected -- before the signing command" >&2; exit 2; }
shift
sign_command=()
while [ "$1" != -- ]; do
  sign_command+=("$1")
  shift
done
shift
installer_command=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "signing_test: $*" >&2
  exit 1
}

export TESSARY_WINEARCH=win32
source "$here/../../scripts/wine-env.sh"
tessary_private_prefix "$work"
cd "$work"

# The CA, and a code-signing certificate it issues, in a PKCS#12 file with a random password.
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Tessary Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
"$openssl" req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Tessary Test Publisher" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" >signer.ext
"$openssl" x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem \
  -days 2 -extfile signer.ext 2>/dev/null
(umask 077 && "$openssl" rand -base64 18 >password)
"$openssl" pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
  -passout file:password

is_binary() { [ "$(head -c 2 "$1")" = MZ ]; }
binaries=()
for arch in x86 x64; do
  source_dir=$x86_dist
  [ $arch = x64 ] && source_dir=$x64_dist
  mkdir -p "$arch"
  cp -a "$source_dir" "$arch/Tessary"
  for file in "$arch"/Tessary/*; do
    is_binary "$file" && binaries+=("$file")
  done
done
[ ${#binaries[@]} -ge 10 ] || fail "only ${#binaries[@]} binaries in the two folders"
"${sign_command[@]}" "${binaries[@]}" || fail "the signing command failed"
signed_packages=()
for package in "${packages[@]}"; do
  cp "$package" "$work/$(basename "$package")"
  signed_packages+=("$work/$(basename "$package")")
done
[ ${#signed_packages[@]} -ge 2 ] || fail "no Windows Installer packages to sign"
"${sign_command[@]}" "${signed_packages[@]}" || fail "the signing command failed on the packages"
"${installer_command[@]}" >installer.log 2>&1 || { cat installer.log >&2; fail "the installer command failed"; }

# Signed with SHA-256 by the test publisher, chaining to the test root.
verify() {
  local output
  output=$("$osslsigncode" verify -CAfile ca.pem -in "$1" 2>&1) || { echo "$output" >&2; return 1; }
  grep -q 'Signature verification: ok' <<<"$output" || { echo "$output" >&2; return 1; }
  grep -qi 'digest algorithm *: *SHA256' <<<"$output" || { echo "$output" >&2; return 1; }
  grep -q 'Tessary Test Publisher' <<<"$output" || { echo "$output" >&2; return 1; }
}
for file in "${binaries[@]}" "$setup" "${setup%.exe}-uninstaller/uninstall.exe" "${signed_packages[@]}"; do
  verify "$file" || fail "$file is not signed by the test certificate"
done

# The uninstaller the installer holds, as it puts it in place.
cp "$setup" "$prefix/drive_c/setup.exe"
wine 'C:\setup.exe' /S '/D=C:\Signed' >/dev/null 2>&1 || fail "the signed installer failed ($?)"
installed=$prefix/drive_c/Signed
[ -f "$installed/uninstall.exe" ] || fail "the installer wrote no uninstaller"
verify "$installed/uninstall.exe" || fail "the uninstaller is not signed"
for file in "$installed"/*; do
  if is_binary "$file"; then
    verify "$file" || fail "the installed $file is not signed"
  fi
done

# One byte of code changed after signing: the file's digest no longer matches its signature.
tampered=$work/tampered.dll
cp "${binaries[0]}" "$tampered"
size=$(stat -c %s "$tampered")
offset=$((size / 3))
byte=$(od -An -tu1 -j "$offset" -N1 "$tampered" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
  dd of="$tampered" bs=1 seek="$offset" conv=notrunc status=none
if "$osslsigncode" verify -CAfile ca.pem -in "$tampered" >tampered.log 2>&1; then
  fail "a binary changed after signing still verifies"
fi
echo "signing_test: ${#binaries[@]} binaries, the installer, its uninstaller and ${#signed_packages[@]} packages verified"
