#!/usr/bin/env bash
# The Windows side of the host: builds the Win32 system services, the update helper and their test
# programs with mingw-w64 and runs the tests under Wine, in a Wine prefix of its own.
# Needs the Debian packages g++-mingw-w64-x86-64, wine, wine64, osslsigncode and openssl (installed
# here when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-win32}"
start=$(date +%s)

packages=(g++-mingw-w64-x86-64 wine wine64 osslsigncode openssl)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "win32: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "== win32 build"
cmake -S "$root/tests/host/win32" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/host/win32/mingw-w64-x86_64.cmake" >/dev/null
ninja -C "$build"

# The fake installer signed by two publishers of our own (self-signed, so trusted by no system): the
# helper that pins "VELTRO Update Test" must run the one and refuse the other.
sign() {
  local name="$1" out="$2"
  local keys="$build/signing/$out"
  mkdir -p "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$name" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/key.pem" -out "$keys/cert.pem" >/dev/null 2>&1
  rm -f "$build/bin/$out.exe"
  osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256 -n "VELTRO" \
    -in "$build/bin/fake_installer.exe" -out "$build/bin/$out.exe" >/dev/null
}
sign "VELTRO Update Test" fake_installer_pinned
sign "Another Publisher" fake_installer_other

echo "== win32 tests under Wine"
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
status=0
(cd "$build/bin" && timeout 600 wine win32_host_test.exe) || status=$?
# Our prefix's server only; it would otherwise linger for a few seconds.
wineserver -k >/dev/null 2>&1 || true
echo "== win32 done in $(( $(date +%s) - start )) s"
exit "$status"
