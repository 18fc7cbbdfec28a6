#!/usr/bin/env bash
# window.sh [PNG]: starts the Windows build's Kessvane.exe under Wine on an X server (Xvfb),
# on a prepared account (master password and key pair, as after a first start), logs in as a
# person would (xdotool types the master password), waits for the main window and takes a
# screenshot of the screen (default docs/windows-main-window.png).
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

KV_WINE=$kv_wine KV_WINESERVER=$kv_wineserver KV_EXE=$BUILD_DIR/dist/Kessvane.exe KV_OUT=$out KV_MASTER=$master \
  xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
  unset QT_QPA_PLATFORM
  wait_for() { # <window name> <seconds>
    for _ in $(seq "$2"); do
      xdotool search --name "$1" >/dev/null 2>&1 && return 0
      sleep 1
    done
    return 1
  }
  "$KV_WINE" "$KV_EXE" &
  if wait_for "マスターパスワード認証" 120; then
    sleep 2
    xdotool search --name "マスターパスワード認証" windowactivate --sync 2>/dev/null || true
    xdotool type --delay 50 "$KV_MASTER"
    xdotool key Return
  fi
  wait_for "^Kessvane" 60 || true
  sleep 4
  import -window root "$KV_OUT"
  "$KV_WINESERVER" -k 2>/dev/null || true'
echo "window: $out" >&2
