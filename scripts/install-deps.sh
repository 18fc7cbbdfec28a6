#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the application need.
# Idempotent and non-interactive: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-14-dev
  g++-mingw-w64-x86-64
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev qt6-translations-l10n
  libssl-dev openssl liblzma-dev xz-utils nlohmann-json3-dev
  libsqlite3-dev sqlite3
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-tools
  libpcsclite-dev pcscd vsmartcard-vpcd
  libfido2-dev libcbor-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth imagemagick x11-utils age time gnupg python3 python3-cryptography file
  fonts-noto-cjk fonts-noto-color-emoji
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
