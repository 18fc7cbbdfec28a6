#!/usr/bin/env bash
# window.sh [PNG]: starts the Windows build's Kessvane.exe under Wine on an X server (Xvfb),
# on a prepared account (master password and key pair, as after a first start), waits for its
# main window and takes a screenshot of the screen (default docs/windows-main-window.png).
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
"$kv_wine" "$BUILD_DIR/tests/kv_prepare_account.exe" "window-check"

KV_WINE=$kv_wine KV_EXE=$BUILD_DIR/dist/Kessvane.exe KV_OUT=$out \
  xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
  unset QT_QPA_PLATFORM
  "$KV_WINE" "$KV_EXE" &
  for _ in $(seq 90); do
    sleep 1
    xwininfo -root -tree | grep -q "Kessvane" && break
  done
  sleep 3
  import -window root "$KV_OUT"
  "$(dirname "$KV_WINE")/wineserver64" -k 2>/dev/null || true'
echo "window: $out" >&2
