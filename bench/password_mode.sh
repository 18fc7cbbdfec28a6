#!/usr/bin/env bash
# Password-mode containers with kessvane-cli beside age on the same random file, in one run.
#
#   bash bench/password_mode.sh [CLI] [SIZE_MIB] [RUNS]
#
# CLI defaults to a Release build (build-release/src/cli/kessvane-cli; build it with
# cmake -DCMAKE_BUILD_TYPE=Release). Prints, per operation, the median wall time, the
# throughput file to file (key derivation included), the ratio to age's median, and the
# peak resident memory as a multiple of the file size. Targets: at least 150 MB/s each way,
# no slower than 4x age, peak memory under 4x the file size.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI=${1:-$ROOT/build-release/src/cli/kessvane-cli}
SIZE_MIB=${2:-256}
RUNS=${3:-3}
for tool in age age-keygen script /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$CLI" ] || { echo "no kessvane-cli at $CLI" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export APPDATA=$WORK/appdata
mkdir -p "$APPDATA/Kessvane"
# No login and no disposal: the benchmark times the container alone.
sqlite3 "$APPDATA/Kessvane/settings.db" \
  "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
   INSERT INTO settings VALUES ('require_master_password', '0');"
printf '[general]\r\ndelete_mode = none\r\n' >"$APPDATA/Kessvane/config.ini"

SRC=$WORK/random.bin
head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$SRC"
BYTES=$(stat -c %s "$SRC")
PASS="bench password"
age-keygen -o "$WORK/key.txt" 2>/dev/null
RECIPIENT=$(age-keygen -y "$WORK/key.txt")

# measure NAME COMMAND...: runs the command under GNU time, appends "seconds kib user sys" to
# NAME's list.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M %U %S' -o "$WORK/t" "$@" >/dev/null
  cat "$WORK/t" >>"$WORK/$name.times"
}
# age -p reads its passphrase from a terminal only: give it one with script(1).
measure_tty() {
  local name=$1 input=$2
  shift 2
  printf '%s' "$input" | script -q -e -c "/usr/bin/time -f '%e %M %U %S' -o $WORK/t $*" /dev/null >/dev/null
  cat "$WORK/t" >>"$WORK/$name.times"
}

for run in $(seq "$RUNS"); do
  echo "run $run/$RUNS" >&2
  rm -f "$SRC.vqel" "$SRC.vqelwav" "${SRC}_decrypted"
  measure kv_encrypt sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --password-stdin '$SRC'"
  measure kv_decrypt sh -c "printf '%s\n' '$PASS' | '$CLI' decrypt --password-stdin '$SRC.vqel'"
  cmp -s "$SRC" "${SRC}_decrypted" || { echo "vqel round trip differs" >&2; exit 1; }
  rm -f "${SRC}_decrypted"
  measure kv_wav_encrypt sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --wav --password-stdin '$SRC'"
  measure kv_wav_decrypt sh -c "printf '%s\n' '$PASS' | '$CLI' decrypt --password-stdin '$SRC.vqelwav'"
  cmp -s "$SRC" "${SRC}_decrypted" || { echo "vqelwav round trip differs" >&2; exit 1; }
  rm -f "${SRC}_decrypted" "$SRC.vqelwav"

  measure_tty age_p_encrypt "$PASS"$'\n'"$PASS"$'\n' age -p -o "$WORK/p.age" "$SRC"
  measure_tty age_p_decrypt "$PASS"$'\n' age -d -o "$WORK/p.out" "$WORK/p.age"
  cmp -s "$SRC" "$WORK/p.out" || { echo "age -p round trip differs" >&2; exit 1; }
  measure age_r_encrypt age -r "$RECIPIENT" -o "$WORK/r.age" "$SRC"
  measure age_r_decrypt age -d -i "$WORK/key.txt" -o "$WORK/r.out" "$WORK/r.age"
  cmp -s "$SRC" "$WORK/r.out" || { echo "age -r round trip differs" >&2; exit 1; }
  rm -f "$WORK/p.age" "$WORK/p.out" "$WORK/r.age" "$WORK/r.out"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
seconds() { cut -d' ' -f1 "$WORK/$1.times" | median; }
peak_kib() { cut -d' ' -f2 "$WORK/$1.times" | sort -n | tail -1; }
cpu_seconds() { awk '{print $3 + $4}' "$WORK/$1.times" | median; }

echo
echo "file: $SIZE_MIB MiB ($BYTES bytes), $RUNS runs, $(nproc) CPUs; CLI: $CLI"
# Wall time is what the targets are about; CPU time (user + system) tells a busy machine apart.
printf '%-16s %9s %9s %11s %11s %10s %9s\n' operation median_s MB/s vs_age_-p vs_age_-r peak_xfile cpu_s
for op in encrypt decrypt; do
  for name in kv_$op kv_wav_$op age_p_$op age_r_$op; do
    s=$(seconds "$name")
    awk -v n="$name" -v s="$s" -v b="$BYTES" -v p="$(seconds age_p_$op)" -v r="$(seconds age_r_$op)" \
      -v k="$(peak_kib "$name")" -v c="$(cpu_seconds "$name")" \
      'BEGIN {printf "%-16s %9.2f %9.1f %10.2fx %10.2fx %9.2fx %9.2f\n", n, s, b / 1e6 / s, s / p, s / r, k * 1024 / b, c}'
  done
done
