#!/usr/bin/env bash
# A folder of many small files: kessvane-cli encrypt --recursive and decrypt --recursive beside
# a loop of age -r / age -d over the same files (one process per file, as a script would), and
# the peak resident memory of the recursive runs.
#
#   bash bench/folders.sh [BUILD_DIR] [FILES] [RUNS]
#
# Target: 1000 files of 1 KiB encrypted, and decrypted, in at most 10 s each.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
FILES=${2:-1000}
RUNS=${3:-3}
CLI=$BUILD/src/cli/kessvane-cli
for tool in age age-keygen dd /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$CLI" ] || { echo "missing: $CLI" >&2; exit 2; }

# shellcheck source=bench/bench_setup.sh
source "$ROOT/bench/bench_setup.sh"

TREE=$WORK/tree
make_tree() {
  rm -rf "$TREE"
  mkdir -p "$TREE"
  for i in $(seq "$FILES"); do
    head -c 1024 /dev/urandom >"$TREE/f$i.bin"
  done
}

age_loop() {  # encrypt | decrypt
  local f
  if [ "$1" = encrypt ]; then
    for f in "$TREE"/*.bin; do age -r "$RECIPIENT" -o "$f.age" "$f"; done
  else
    for f in "$TREE"/*.age; do age -d -i "$WORK/age.key" -o "${f%.age}.out" "$f"; done
  fi
}
export -f age_loop
export TREE RECIPIENT WORK

for run in $(seq "$RUNS"); do
  echo "folder run $run/$RUNS" >&2
  make_tree
  measure kv_encrypt_recursive sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --quiet --recursive --password-stdin '$TREE'"
  find "$TREE" -name '*.bin' -delete
  measure kv_decrypt_recursive sh -c "printf '%s\n' '$PASS' | '$CLI' decrypt --quiet --recursive --password-stdin '$TREE'"
  [ "$(find "$TREE" -name '*_decrypted' | wc -l)" -eq "$FILES" ] || { echo "not every file decrypted" >&2; exit 1; }
  make_tree
  measure age_loop_encrypt bash -c 'age_loop encrypt'
  measure age_loop_decrypt bash -c 'age_loop decrypt'
done

peak() { cut -d' ' -f2 "$WORK/$1.times" | sort -n | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

echo
echo "folder: $FILES files of 1 KiB, $RUNS runs, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %12s %9s %-18s %10s\n' operation median_s ms_per_file vs_peer peer peak_MiB
row() {  # NAME PEER
  awk -v n="$1" -v s="$(seconds "$1")" -v f="$FILES" -v p="$2" -v ps="$(seconds "$2")" -v m="$(peak "$1")" \
    'BEGIN {printf "%-22s %9.2f %12.1f %8.2fx %-18s %10s\n", n, s, 1000 * s / f, s / ps, p, m}'
}
row kv_encrypt_recursive age_loop_encrypt
row kv_decrypt_recursive age_loop_decrypt
row age_loop_encrypt age_loop_encrypt
row age_loop_decrypt age_loop_decrypt

# The same folder dropped on the main window (offscreen, in process), when drop_bench is built:
# the median of its repetitions, from the drop to the summary.
DROP_BENCH=$BUILD/bench/drop_bench
if [ -x "$DROP_BENCH" ] && [ "$FILES" -eq 1000 ]; then
  APPDATA=$WORK/drop "$DROP_BENCH" --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"/ {
      name = ($1 ~ /decrypt:1/) ? "window_drop_decrypt" : "window_drop_encrypt"
      printf "%-22s %9.2f %12.1f\n", name, $3, $3
    }'
fi
