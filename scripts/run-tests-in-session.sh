#!/usr/bin/env bash
# Runs inside the private D-Bus session made by scripts/test.sh.
set -euo pipefail
BUILD_DIR=$1
SERVICE_TMP=$(mktemp -d)
export KV_SERVICE_TMP=$SERVICE_TMP
cleanup() {
  for f in "$SERVICE_TMP"/*.pid; do
    [ -e "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  rm -rf "$SERVICE_TMP"
}
trap cleanup EXIT

for svc in scripts/services/*.sh; do
  [ -e "$svc" ] || continue
  # shellcheck disable=SC1090
  source "$svc"
done

ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 300
