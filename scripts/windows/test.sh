#!/usr/bin/env bash
# Runs the Windows build of scripts/windows/build.sh under Wine, headless:
#  1. every test executable (ctest; CMAKE_CROSSCOMPILING_EMULATOR is Wine), offscreen platform;
#  2. interop both ways with a Japanese file name: containers, the audio form, an RSA container
#     and a signature made by kessvane-cli.exe open byte-exact with the Linux kessvane-cli, and
#     the reverse (scripts/windows/interop.sh);
#  3. the installer: silent install (/S), the installed Kessvane.exe starts on an X server
#     (Xvfb) and shows its window, silent uninstall that leaves the data folder;
#  4. the window (scripts/windows/window.sh): Kessvane.exe on Xvfb, logged in, a file encrypted
#     and its container decrypted from the main window, the bytes compared.
#   BUILD_DIR         the Windows build (build-win)
#   LINUX_BUILD_DIR   a Linux build with kessvane-cli, built here if missing (build-asan)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
source scripts/windows/wine-env.sh
export QT_QPA_PLATFORM=offscreen
# The tests of the real credential store run where one is present: here Wine's Credential
# Manager, which QtKeychain reaches through CredWriteW/CredReadW as on Windows.
export KV_SECRET_SERVICE=1

echo "== Windows tests under Wine" >&2
kv_start_wine_server
trap kv_end_wine_server EXIT
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 -j"$(nproc)"
kv_end_wine_server

echo "== interop with the Linux build" >&2
bash scripts/windows/interop.sh

echo "== installer" >&2
bash scripts/windows/package.sh
bash scripts/windows/install_check.sh

echo "== the window: log in, encrypt and decrypt from it" >&2
window_shots=$(mktemp -d)
bash scripts/windows/window.sh "$window_shots/main-window.png"
rm -rf "$window_shots"

echo "windows: all passed" >&2
