#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need. Idempotent:
# packages already installed are skipped, and the package lists are updated at most once.
set -euo pipefail

packages=(
  build-essential clang-16 libclang-rt-16-dev llvm-16 cmake ninja-build ccache pkg-config
  clang-tidy-16 clang-format-19
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-l10n-tools qt6-translations-l10n libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev qtkeychain-qt6-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev qt6-multimedia-dev
  libcurl4-openssl-dev
  libmd4c-dev libjs-katex fonts-katex
  libqrencode-dev libexif-dev pulseaudio
  libbenchmark-dev curl python3 poppler-utils
  openssl libssl-dev ca-certificates
  fonts-noto-cjk
  xvfb xauth
  g++-mingw-w64-x86-64 wine wine64
)
# The office viewer's page is built with npm; a node from elsewhere on the PATH is used as it is.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
