#!/usr/bin/env bash
# window.sh [PNG]: starts the Windows build's Kessvane.exe under Wine on an X server (Xvfb),
# on a prepared account (master password and key pair, as after a first start), logs in as a
# person would, takes a screenshot of the main window (default docs/windows-main-window.png),
# then encrypts a file and decrypts its container from the window (window_session.sh) and
# checks that the bytes came back. The screenshots of every step stay in KV_SHOTS (a temporary
# folder unless set).
#   BUILD_DIR   the Windows build (build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
source scripts/windows/wine-env.sh
out=$(realpath -m "${1:-docs/windows-main-window.png}")
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export APPDATA
APPDATA=$(kv_to_windows "$data")
master="window-check"
"$kv_wine" "$BUILD_DIR/tests/kv_prepare_account.exe" "$master"
kv_end_wine_server

shots=${KV_SHOTS:-$(mktemp -d)}
mkdir -p "$shots" "$data/files"
file=$data/files/report.txt
head -c 300000 /dev/urandom >"$file"
cp "$file" "$data/expected"

KV_WINE=$kv_wine KV_WINESERVER=$kv_wineserver KV_EXE=$BUILD_DIR/dist/Kessvane.exe KV_OUT=$out \
  KV_MASTER=$master KV_SHOTS=$shots KV_FILE=$file KV_FILE_WIN=$(kv_to_windows "$file") \
  KV_PASSWORD="window-pass-1" \
  xvfb-run -a -s "-screen 0 1024x720x24" bash scripts/windows/window_session.sh ||
  { echo "window: failed; the screenshots are in $shots" >&2; exit 1; }
echo "window: $out" >&2
cmp "$file" "$data/expected" ||
  { echo "window: the original changed; the screenshots are in $shots" >&2; exit 1; }
cmp "${file}_decrypted" "$data/expected" ||
  { echo "window: the decrypted file differs; the screenshots are in $shots" >&2; exit 1; }
[[ -n ${KV_SHOTS:-} ]] || rm -rf "$shots"
echo "window: encrypted and decrypted from the window, the bytes came back" >&2
