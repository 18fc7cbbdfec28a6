#!/usr/bin/env bash
# Crash safety of kessvane-cli on a large file: encrypts (over an older container), decrypts
# (with the chain written back into the container) and disposes of the source (secure
# overwrite, then removal), killing the process with SIGKILL at random moments, and checks
# after every kill:
#   - the source is intact, or - only once its disposal has begun - the container is complete
#     and opens with the password;
#   - the container is the old one or a complete new one (which opens, with one block more);
#   - the plaintext output is absent or complete, and present whenever the container was
#     already written back (the output is committed first);
#   - no temporary file (.kv-*.tmp) and nothing else is left in the folder.
# Then the same operations on a full file system (a small tmpfs, or a loop-mounted ext4 image
# where tmpfs cannot be mounted): a clear message, nothing half-written, the source kept. When
# the plaintext fits but the container with its longer chain does not, the plaintext is kept
# (complete) beside the unchanged container and the command fails saying that the history was
# not written back. Where neither file system can be mounted (no root, a container without the
# privilege) the full-disk cases are skipped with the reason printed; they never fail for that.
# The full run takes several minutes (it prints how long); scripts/test.sh runs a short one
# (KILLS=5 SIZE_MIB=16).
#
#   bash scripts/crash_safety.sh [BUILD_DIR]       (default: build-asan, else build-release)
#
# Environment: KILLS (kills per operation, 50), SIZE_MIB (the large file, 64),
# CRASH_TMP (where the work folder goes, /tmp: a disk, not tmpfs, so that flushes are real).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
BUILD=${1:-}
if [ -z "$BUILD" ]; then
  for b in build-asan build-release; do
    if [ -x "$b/src/cli/kessvane-cli" ]; then BUILD=$b && break; fi
  done
fi
CLI=$(realpath "${BUILD:-build-asan}/src/cli/kessvane-cli")
[ -x "$CLI" ] || { echo "no kessvane-cli in ${BUILD:-build-asan or build-release}: build it first" >&2; exit 2; }
KILLS=${KILLS:-50}
SIZE_MIB=${SIZE_MIB:-64}
PASSWORD="crash test"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export QT_QPA_PLATFORM=offscreen

WORK=$(mktemp -d "${CRASH_TMP:-/tmp}/kv-crash.XXXXXX")
MOUNTED=""
cleanup() {
  if [ -n "$MOUNTED" ]; then umount "$MOUNTED" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

DIR=$WORK/folder          # where the operations run
CHECK=$WORK/check         # where a container is opened to see whether it authenticates
export APPDATA=$WORK/appdata
mkdir -p "$DIR" "$CHECK" "$APPDATA/Kessvane"
# No master password: the CLI must not stop at its login gate.
sqlite3 "$APPDATA/Kessvane/settings.db" \
  "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
   INSERT INTO settings VALUES ('require_master_password', '0');"

set_delete_mode() {
  printf '[general]\ndelete_mode = %s\n\n[security]\nsecure_delete = true\nsecure_passes = 1\n' \
    "$1" >"$APPDATA/Kessvane/config.ini"
}

hash_of() { sha256sum "$1" | cut -d' ' -f1; }
now() { date +%s.%N; }
# A random delay in [0, $1) seconds.
random_delay() { awk -v max="$1" -v seed="$RANDOM$RANDOM" 'BEGIN { srand(seed); printf "%.3f", rand() * max }'; }

cli() {
  # No controlling terminal: the CLI never waits for a question to be answered.
  printf '%s\n' "$PASSWORD" | setsid "$CLI" "$@"
}

blocks_of() { cli chain "$1" 2>/dev/null | sed -n 's/.*: \([0-9]*\) ブロック$/\1/p' | head -1; }

# True when the container at $1 opens with the password and gives the original plaintext.
authenticates() {
  rm -rf "${CHECK:?}"/*
  cp "$1" "$CHECK/c.vqel"
  cli decrypt --password-stdin "$CHECK/c.vqel" >/dev/null 2>&1 &&
    [ "$(hash_of "$CHECK/c_decrypted")" = "$SOURCE_HASH" ]
}

# What the folder looked like after each run (killed or not), per operation: shows that kills
# fell into every phase.
declare -A seen=()
saw() { seen["$1"]=$((${seen["$1"]:-0} + 1)); }

failures=0
fail() {
  echo "  FAIL ($1): $2" >&2
  failures=$((failures + 1))
}

# Nothing but the names given may be in the folder.
only_these() {
  local op=$1
  shift
  local name
  while IFS= read -r name; do
    case " $* " in *" $name "*) ;; *) fail "$op" "left in the folder: $name" ;; esac
  done < <(ls -A "$DIR")
}

echo "kessvane-cli: $CLI"
echo "making a ${SIZE_MIB} MiB source"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$WORK/source.bin"
SOURCE_HASH=$(hash_of "$WORK/source.bin")
SRC=$DIR/src.bin
CONTAINER=$DIR/src.bin.vqel
OUTPUT=$DIR/src.bin_decrypted

# A complete container of the source (one block), the "old" one the runs start from.
set_delete_mode none
cp "$WORK/source.bin" "$SRC"
cli encrypt --password-stdin "$SRC" >/dev/null
mv "$CONTAINER" "$WORK/old.vqel"
OLD_HASH=$(hash_of "$WORK/old.vqel")

# How long an uninterrupted run of each operation takes; kills fall anywhere inside it.
time_run() {
  local t0
  t0=$(now)
  "$@" >/dev/null 2>&1
  awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'
}

# Runs the operation's start step, then the CLI, and kills it after a random delay; repeats
# until $KILLS kills landed while the CLI was still running. $1: name, $2: setup function,
# $3: check function, $4: duration, rest: the CLI arguments.
kill_loop() {
  local op=$1 setup=$2 check=$3 duration=$4
  shift 4
  local kills=0 finished=0 pid delay
  while [ "$kills" -lt "$KILLS" ]; do
    $setup
    # The pipeline's last process is the CLI itself (setsid does not fork outside a job
    # control shell), so the kill reaches it and not a shell around it.
    printf '%s\n' "$PASSWORD" | setsid "$CLI" "$@" >/dev/null 2>&1 &
    pid=$!
    delay=$(random_delay "$duration")
    sleep "$delay"
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
      kills=$((kills + 1))
    else
      finished=$((finished + 1))
    fi
    wait "$pid" 2>/dev/null || true
    $check
  done
  printf '%-9s %3d kills, %3d runs that ended before their kill (%.1f s per run)\n' \
    "$op" "$kills" "$finished" "$duration"
  local state
  for state in "${!seen[@]}"; do printf '            %3d x %s\n' "${seen[$state]}" "$state"; done | sort -k3
  seen=()
}

# Encryption over the old container.
setup_encrypt() {
  rm -rf "${DIR:?}"/* "$DIR"/.[!.]* 2>/dev/null || true
  cp "$WORK/source.bin" "$SRC"
  cp "$WORK/old.vqel" "$CONTAINER"
}
check_encrypt() {
  [ "$(hash_of "$SRC")" = "$SOURCE_HASH" ] || fail encrypt "source changed"
  if [ "$(hash_of "$CONTAINER")" != "$OLD_HASH" ]; then
    saw "new container"
    authenticates "$CONTAINER" || fail encrypt "container neither the old one nor complete"
    [ "$(blocks_of "$CONTAINER")" = 2 ] || fail encrypt "new container did not take the chain over"
  else
    saw "old container"
  fi
  only_these encrypt src.bin src.bin.vqel
}

# Decryption with the chain written back.
setup_decrypt() {
  rm -rf "${DIR:?}"/* "$DIR"/.[!.]* 2>/dev/null || true
  cp "$WORK/old.vqel" "$CONTAINER"
}
check_decrypt() {
  if [ -e "$OUTPUT" ] && [ "$(hash_of "$OUTPUT")" != "$SOURCE_HASH" ]; then
    fail decrypt "plaintext output present but not complete"
  fi
  if [ "$(hash_of "$CONTAINER")" != "$OLD_HASH" ]; then
    saw "plaintext and written-back container"
    [ -e "$OUTPUT" ] || fail decrypt "container written back before the plaintext was committed"
    [ "$(blocks_of "$CONTAINER")" = 2 ] || fail decrypt "written-back chain lacks its block"
    authenticates "$CONTAINER" || fail decrypt "written-back container does not open"
  elif [ -e "$OUTPUT" ]; then
    saw "plaintext, old container"
  else
    saw "no plaintext, old container"
  fi
  only_these decrypt src.bin.vqel src.bin_decrypted
}

# Encryption followed by the disposal of the source (secure overwrite, then removal).
setup_dispose() {
  rm -rf "${DIR:?}"/* "$DIR"/.[!.]* 2>/dev/null || true
  cp "$WORK/source.bin" "$SRC"
}
check_dispose() {
  if [ -e "$SRC" ] && [ "$(hash_of "$SRC")" = "$SOURCE_HASH" ]; then
    if [ -e "$CONTAINER" ]; then
      saw "source intact, container complete"
      authenticates "$CONTAINER" || fail dispose "container present but not complete"
    else
      saw "source intact, no container"
    fi
  else
    if [ -e "$SRC" ]; then saw "source overwritten, container complete"; else saw "source removed, container complete"; fi
    # Disposal has begun: the container must be whole.
    [ -e "$CONTAINER" ] && authenticates "$CONTAINER" ||
      fail dispose "source touched without a complete container"
  fi
  only_these dispose src.bin src.bin.vqel
}

echo "killing each operation $KILLS times"
set_delete_mode none
setup_encrypt
d=$(time_run cli encrypt --password-stdin "$SRC")
kill_loop encrypt setup_encrypt check_encrypt "$d" encrypt --password-stdin "$SRC"

setup_decrypt
d=$(time_run cli decrypt --password-stdin "$CONTAINER")
kill_loop decrypt setup_decrypt check_decrypt "$d" decrypt --password-stdin "$CONTAINER"

set_delete_mode auto
setup_dispose
d=$(time_run cli encrypt --password-stdin "$SRC")
[ ! -e "$SRC" ] || fail dispose "an uninterrupted run kept the source"
kill_loop dispose setup_dispose check_dispose "$d" encrypt --password-stdin "$SRC"

# A full file system: a small tmpfs where it can be mounted, else a loop-mounted ext4 image.
FULL=$WORK/full
FULL_MIB=$((SIZE_MIB * 5 / 4))
mkdir -p "$FULL"
if mount -t tmpfs -o "size=${FULL_MIB}m" kv-full "$FULL" 2>/dev/null; then
  MOUNTED=$FULL
  kind=tmpfs
elif truncate -s "${FULL_MIB}M" "$WORK/full.img" && mkfs.ext4 -q "$WORK/full.img" &&
  mount -o loop "$WORK/full.img" "$FULL" 2>/dev/null; then
  MOUNTED=$FULL
  rm -rf "$FULL/lost+found"
  kind="loop-mounted ext4"
else
  kind=""
  echo "disk full: SKIPPED (neither a tmpfs nor a loop-mounted image can be mounted here:" \
    "it needs root and the right to mount, which a container may not give)"
fi

# $1: case, $2: expected files (space-separated), rest: the CLI arguments. The CLI must fail
# and name the full disk; the listed files must be the only ones there.
full_case() {
  local name=$1 expected=$2 out status=0
  shift 2
  out=$(cli "$@" 2>&1) || status=$?
  last_out=$out
  if [ "$status" -eq 0 ]; then
    fail "$name" "succeeded on a full disk"
  elif ! grep -q "ディスクの空き容量が足りません" <<<"$out"; then
    fail "$name" "no clear message: $out"
  fi
  local listed
  listed=$(LC_ALL=C ls -A "$FULL" | tr '\n' ' ' | sed 's/ $//')
  [ "$listed" = "$expected" ] || fail "$name" "folder holds '$listed', expected '$expected'"
  printf '%-34s status %d: %s\n' "$name" "$status" "$(grep -m1 "空き容量" <<<"$out")"
}

if [ -n "$kind" ]; then
  echo "disk full ($kind, ${FULL_MIB} MiB)"
  # Encryption (with disposal on): the container does not fit; the source must stay.
  set_delete_mode auto
  cp "$WORK/source.bin" "$FULL/src.bin"
  full_case "encrypt, container does not fit" "src.bin" encrypt --password-stdin "$FULL/src.bin"
  [ "$(hash_of "$FULL/src.bin")" = "$SOURCE_HASH" ] || fail "full encrypt" "source changed"
  rm -f "$FULL/src.bin"

  # Decryption, the plaintext does not fit beside the container.
  cp "$WORK/old.vqel" "$FULL/src.bin.vqel"
  full_case "decrypt, plaintext does not fit" "src.bin.vqel" \
    decrypt --password-stdin "$FULL/src.bin.vqel"
  [ "$(hash_of "$FULL/src.bin.vqel")" = "$OLD_HASH" ] || fail "full decrypt" "container changed"
  rm -f "$FULL"/*

  # Decryption, the plaintext fits but the container written back does not: the plaintext is
  # what was asked for and is complete, so it stays; the container stays as it was, and the
  # command fails saying that the history was not written back.
  head -c "$((SIZE_MIB * 9 / 16 << 20))" "$WORK/source.bin" >"$WORK/half.bin"
  set_delete_mode none
  cli encrypt --password-stdin "$WORK/half.bin" >/dev/null
  cp "$WORK/half.bin.vqel" "$FULL/half.bin.vqel"
  half_hash=$(hash_of "$FULL/half.bin.vqel")
  full_case "decrypt, write-back does not fit" "half.bin.vqel half.bin_decrypted" \
    decrypt --password-stdin "$FULL/half.bin.vqel"
  [ "$(hash_of "$FULL/half.bin.vqel")" = "$half_hash" ] || fail "full write-back" "container changed"
  [ "$(hash_of "$FULL/half.bin_decrypted")" = "$(hash_of "$WORK/half.bin")" ] ||
    fail "full write-back" "plaintext kept but not complete"
  grep -q "書き戻せませんでした" <<<"$last_out" ||
    fail "full write-back" "does not say the history was not written back: $last_out"
fi

echo "crash safety took $(($(date +%s) - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks" >&2
  exit 1
fi
echo "all checks held"
