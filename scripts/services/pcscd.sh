# Sourced by scripts/run-tests-in-session.sh: starts the PC/SC daemon with the virtual reader
# driver of vsmartcard-vpcd (its reader.conf as the package ships it), so that the smart-card
# tests can present a card of their own on the vpcd port. A pcscd that already runs is used
# as it is and left running. Exports KV_PCSCD=1 when the daemon is up (the tests then fail
# instead of skipping when they cannot reach it) and KV_VPCD_PORT.

kv_pcscd_start() {
  local conf=/etc/reader.conf.d/vpcd run_dir=/run/pcscd pid
  if ! command -v pcscd >/dev/null 2>&1 || [ ! -r "$conf" ]; then
    echo "[pcscd] pcscd or vsmartcard-vpcd is not installed; smart-card tests will skip" >&2
    return 0
  fi
  local channel
  channel=$(awk '$1 == "CHANNELID" { print $2; exit }' "$conf")
  export KV_VPCD_PORT=$((${channel:-35963}))

  pid=$(cat "$run_dir/pcscd.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    echo "[pcscd] using the running pcscd (pid $pid)" >&2
    export KV_PCSCD=1
    return 0
  fi
  if [ "$(id -u)" != 0 ] && [ ! -w "$run_dir" ]; then
    echo "[pcscd] not root and no pcscd running; smart-card tests will skip" >&2
    return 0
  fi
  # Files of a daemon that died would make the new one refuse to start.
  rm -f "$run_dir/pcscd.comm" "$run_dir/pcscd.pid"

  pcscd --foreground --error >"$KV_SERVICE_TMP/pcscd.log" 2>&1 &
  echo $! >"$KV_SERVICE_TMP/pcscd.pid"
  local i
  for i in $(seq 50); do
    if [ -S "$run_dir/pcscd.comm" ]; then
      export KV_PCSCD=1
      echo "[pcscd] started (vpcd on port $KV_VPCD_PORT)" >&2
      return 0
    fi
    sleep 0.2
  done
  echo "[pcscd] did not come up:" >&2
  cat "$KV_SERVICE_TMP/pcscd.log" >&2 || true
  # Still required: the tests report the failure.
  export KV_PCSCD=1
}

kv_pcscd_start
