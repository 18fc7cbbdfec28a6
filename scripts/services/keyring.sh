# Sourced by scripts/run-tests-in-session.sh inside a private D-Bus session: starts an
# unlocked gnome-keyring that serves the Secret Service, with its files in a temporary
# folder so that no real keyring of the user is touched.
KEYRING_HOME="$KV_SERVICE_TMP/keyring-home"
mkdir -p "$KEYRING_HOME/.local/share" "$KEYRING_HOME/runtime"
chmod 700 "$KEYRING_HOME/runtime"
export HOME="$KEYRING_HOME"
export XDG_DATA_HOME="$KEYRING_HOME/.local/share"
export XDG_RUNTIME_DIR="$KEYRING_HOME/runtime"

# --unlock reads the password of the login keyring from standard input and creates it;
# the daemon forks and prints the variables its clients need (GNOME_KEYRING_CONTROL, ...).
keyring_env=$(printf 'ci' | gnome-keyring-daemon --unlock --components=secrets) ||
  echo "keyring.sh: gnome-keyring-daemon did not start" >&2
while IFS= read -r line; do
  case "$line" in
    *=*) export "${line?}" ;;
  esac
done <<<"$keyring_env"
# The daemon detaches and claims its bus name a moment later: wait for it (up to 10 s),
# then ask the bus which process owns the name so that the cleanup ends this daemon only.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.1
done
keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
  awk '/uint32/ {print $2}' || true)
if [ -n "$keyring_pid" ]; then
  echo "$keyring_pid" >"$KV_SERVICE_TMP/keyring.pid"
  # Tests of the real credential store run only where this is set.
  export KV_SECRET_SERVICE=1
else
  echo "keyring.sh: no Secret Service on the session bus" >&2
fi
unset keyring_env keyring_pid line
