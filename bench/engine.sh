#!/usr/bin/env bash
# Every long operation of Kessvane beside its peers and the durable-write floor, on the same
# random file, in one run: kessvane-cli encrypt/decrypt in both forms, RSA mode, signing and
# verification, beside age -r, openssl dgst and dd conv=fsync of the same bytes. Then the peak
# resident memory of each operation on a larger file.
#
#   bash bench/engine.sh [BUILD_DIR] [SIZE_MIB] [RUNS] [MEMORY_MIB]
#
# BUILD_DIR defaults to build-release (configure with -DCMAKE_BUILD_TYPE=Release
# -DKV_BUILD_BENCH=ON). RSA mode and signatures need the own key pair and are timed in
# process by rsa_bench (file to file, one private-key load where needed); everything else is
# timed as whole programs. The file sits in a work folder beside the sources (BENCH_TMP to
# choose another disk); the CPU-bound encryption is also timed in a tmpfs folder (BENCH_TMPFS,
# default /dev/shm; skipped when there is none). Medians over RUNS rounds.
#
# The engine's targets, printed together at the end ("targets"): encryption <= 1.3x
# dd bs=1M conv=fsync of the same bytes and <= 1.2x age -r (on a disk where dd writes at least
# 500 MB/s durably); in tmpfs <= 1.5x openssl dgst -sha256; decryption with its chain written
# back <= 1.3x two such dd runs; peak resident memory (GNU time's maximum resident set size,
# as time -v prints it) <= 64 MiB at 1 GiB. Also: the WAV forms <= 2.5x age, RSA mode <= 1.5x,
# sign and verify <= 1.2x openssl.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
SIZE_MIB=${2:-256}
RUNS=${3:-3}
MEMORY_MIB=${4:-1024}
CLI=$BUILD/src/cli/kessvane-cli
RSA_BENCH=$BUILD/bench/rsa_bench
for tool in age age-keygen openssl dd /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
for exe in "$CLI" "$RSA_BENCH"; do
  [ -x "$exe" ] || { echo "missing: $exe (build with -DKV_BUILD_BENCH=ON)" >&2; exit 2; }
done

# shellcheck source=bench/bench_setup.sh
source "$ROOT/bench/bench_setup.sh"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$WORK/rsa.key" 2>/dev/null
TMPFS_DIR=
if [ -d "${BENCH_TMPFS:-/dev/shm}" ] && [ "$(stat -f -c %T "${BENCH_TMPFS:-/dev/shm}")" = tmpfs ]; then
  TMPFS_DIR=$(mktemp -d -p "${BENCH_TMPFS:-/dev/shm}" kv-bench.XXXXXX)
  trap 'rm -rf "$WORK" "$TMPFS_DIR"' EXIT
fi
openssl pkey -in "$WORK/rsa.key" -pubout -out "$WORK/rsa.pub"

# One round of every whole-program operation on SRC.
round() {
  local src=$1
  rm -f "$src.vqel" "$src.vqelwav" "${src}_decrypted"
  measure dd_fsync dd if="$src" of="$WORK/dd.out" bs=1M conv=fsync status=none
  rm -f "$WORK/dd.out"
  # Where no disk is waited for, the floor is the CPU: the digest of the same bytes.
  if [ -n "$TMPFS_DIR" ]; then
    local mem=$TMPFS_DIR/$(basename "$src")
    cp "$src" "$mem"
    measure openssl_dgst_tmpfs openssl dgst -sha256 "$mem"
    measure kv_encrypt_tmpfs sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --quiet --password-stdin '$mem'"
    rm -f "$mem" "$mem.vqel"
  fi
  measure kv_encrypt sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --quiet --password-stdin '$src'"
  measure kv_decrypt sh -c "printf '%s\n' '$PASS' | '$CLI' decrypt --quiet --password-stdin '$src.vqel'"
  cmp -s "$src" "${src}_decrypted" || { echo "vqel round trip differs" >&2; exit 1; }
  rm -f "${src}_decrypted"
  # Before the WAV form of the same source: that one carries this chain on, and the .vqel
  # then reads as an older copy of its history.
  measure kv_chain "$CLI" chain --quiet "$src.vqel"
  measure kv_check "$CLI" check --quiet "$src.vqel"
  measure kv_wav_encrypt sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --quiet --wav --password-stdin '$src'"
  measure kv_wav_decrypt sh -c "printf '%s\n' '$PASS' | '$CLI' decrypt --quiet --password-stdin '$src.vqelwav'"
  cmp -s "$src" "${src}_decrypted" || { echo "vqelwav round trip differs" >&2; exit 1; }
  rm -f "${src}_decrypted" "$src.vqelwav" "$src.vqel"
  # With disposal on, the container is read back and authenticated before the source goes:
  # the same encryption on a copy, with delete_mode auto and no overwrite.
  cp "$src" "$WORK/disposed.bin"
  printf '[general]\r\ndelete_mode = auto\r\n[security]\r\nsecure_delete = false\r\n' \
    >"$APPDATA/Kessvane/config.ini"
  measure kv_encrypt_verified sh -c "printf '%s\n' '$PASS' | '$CLI' encrypt --quiet --password-stdin '$WORK/disposed.bin'"
  printf '[general]\r\ndelete_mode = none\r\n' >"$APPDATA/Kessvane/config.ini"
  rm -f "$WORK/disposed.bin" "$WORK/disposed.bin.vqel"
  measure age_r_encrypt age -r "$RECIPIENT" -o "$WORK/r.age" "$src"
  measure age_r_decrypt age -d -i "$WORK/age.key" -o "$WORK/r.out" "$WORK/r.age"
  rm -f "$WORK/r.age" "$WORK/r.out"
  measure openssl_sign openssl dgst -sha256 -sign "$WORK/rsa.key" -out "$WORK/o.sig" "$src"
  measure openssl_verify openssl dgst -sha256 -verify "$WORK/rsa.pub" -signature "$WORK/o.sig" "$src"
}

# rsa_bench: BM_<op> seconds (mean of its iterations) from its CSV.
rsa_bench() {
  local src=$1 out=$2 filter=${3:-.}
  KV_BENCH_FILE=$src "$RSA_BENCH" --benchmark_filter="$filter" --benchmark_min_time=0 \
    --benchmark_repetitions=1 --benchmark_out="$out" --benchmark_out_format=csv >/dev/null 2>&1
}
kv_rsa_seconds() { grep "^\"BM_$1/" "$WORK/kv.csv" | cut -d, -f3 | awk '{printf "%.3f", $1 / 1000}'; }

SRC=$WORK/random.bin
head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$SRC"
BYTES=$(stat -c %s "$SRC")
for run in $(seq "$RUNS"); do
  echo "run $run/$RUNS" >&2
  round "$SRC"
done
rsa_bench "$SRC" "$WORK/kv.csv"


echo
echo "file: $SIZE_MIB MiB ($BYTES bytes), $RUNS runs, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %9s %-15s %9s\n' operation median_s MB/s vs_peer peer vs_dd
DD=$(seconds dd_fsync)
row() {  # NAME SECONDS PEER_NAME PEER_SECONDS
  awk -v n="$1" -v s="$2" -v b="$BYTES" -v p="$3" -v ps="$4" -v dd="$DD" \
    'BEGIN {printf "%-16s %9.2f %9.1f %8.2fx %-15s %8.2fx\n", n, s, b / 1e6 / s, s / ps, p, s / dd}'
}
row kv_encrypt "$(seconds kv_encrypt)" age_r_encrypt "$(seconds age_r_encrypt)"
row kv_decrypt "$(seconds kv_decrypt)" age_r_decrypt "$(seconds age_r_decrypt)"
row kv_wav_encrypt "$(seconds kv_wav_encrypt)" age_r_encrypt "$(seconds age_r_encrypt)"
row kv_wav_decrypt "$(seconds kv_wav_decrypt)" age_r_decrypt "$(seconds age_r_decrypt)"
row kv_rsa_encrypt "$(kv_rsa_seconds RsaEncrypt)" age_r_encrypt "$(seconds age_r_encrypt)"
row kv_rsa_decrypt "$(kv_rsa_seconds RsaDecrypt)" age_r_decrypt "$(seconds age_r_decrypt)"
row kv_sign "$(kv_rsa_seconds Sign)" openssl_sign "$(seconds openssl_sign)"
row kv_verify "$(kv_rsa_seconds Verify)" openssl_verify "$(seconds openssl_verify)"
row kv_chain "$(seconds kv_chain)" dd_fsync "$DD"
row kv_check "$(seconds kv_check)" dd_fsync "$DD"
row kv_enc_verified "$(seconds kv_encrypt_verified)" kv_encrypt "$(seconds kv_encrypt)"
for name in age_r_encrypt age_r_decrypt openssl_sign openssl_verify dd_fsync; do
  row "$name" "$(seconds "$name")" "$name" "$(seconds "$name")"
done
if [ -n "$TMPFS_DIR" ]; then
  row kv_enc_tmpfs "$(seconds kv_encrypt_tmpfs)" openssl_dgst "$(seconds openssl_dgst_tmpfs)"
fi

# The engine's targets side by side (medians): each ratio, then its bound.
target() {  # NAME SECONDS YARDSTICK_NAME YARDSTICK_SECONDS BOUND
  awk -v n="$1" -v s="$2" -v y="$3" -v ys="$4" -v bound="$5" 'BEGIN {
    r = s / ys
    printf "target %-22s %6.3f s  vs %-26s %6.3f s  %5.2fx  (<= %.1fx: %s)\n",
      n, s, y, ys, r, bound, r <= bound ? "met" : "not met"}'
}
echo
echo "targets ($SIZE_MIB MiB; dd writes $(awk -v b="$BYTES" -v d="$DD" 'BEGIN {printf "%.0f", b / 1e6 / d}') MB/s durably here)"
target encrypt "$(seconds kv_encrypt)" "dd bs=1M conv=fsync" "$DD" 1.3
target encrypt "$(seconds kv_encrypt)" "age -r" "$(seconds age_r_encrypt)" 1.2
if [ -n "$TMPFS_DIR" ]; then
  target "encrypt (tmpfs)" "$(seconds kv_encrypt_tmpfs)" "openssl dgst -sha256 (tmpfs)" \
    "$(seconds openssl_dgst_tmpfs)" 1.5
fi
target "decrypt, written back" "$(seconds kv_decrypt)" "two dd conv=fsync" \
  "$(awk -v d="$DD" 'BEGIN {print 2 * d}')" 1.3

# One key derivation of a container key (PBKDF2-HMAC-SHA1, 100 000 iterations) beside
# OpenSSL's over the same password and salt.
KDF_BENCH=$BUILD/bench/key_derivation_bench
if [ -x "$KDF_BENCH" ]; then
  "$KDF_BENCH" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ {printf "%-28s %8s %s\n", $1, $2, $3}'
fi

# A folder of 1000 small files, beside a loop of age.
bash "$ROOT/bench/folders.sh" "$BUILD" 1000 "$RUNS"

# Peak memory on a larger file: one run of each operation.
[ "$MEMORY_MIB" -gt 0 ] || exit 0
echo "memory run: $MEMORY_MIB MiB" >&2
rm -f "$SRC" "$WORK"/*.times
BIG=$WORK/big.bin
head -c "$((MEMORY_MIB * 1048576))" /dev/urandom >"$BIG"
round "$BIG"
for op in RsaEncrypt RsaDecrypt Sign Verify; do
  measure "kv_rsa_$op" env KV_BENCH_FILE="$BIG" "$RSA_BENCH" --benchmark_filter="BM_$op\$" \
    --benchmark_min_time=0
done
echo
for name in kv_encrypt kv_decrypt; do
  awk -v n="$name" -v size="$MEMORY_MIB" '{m = $2 / 1024
    printf "target %-22s %6.1f MiB at %d MiB  (<= 64 MiB: %s)\n", n " peak", m, size,
      m <= 64 ? "met" : "not met"}' "$WORK/$name.times"
done
echo "peak resident memory, $MEMORY_MIB MiB file (rsa_bench: the whole benchmark process)"
for name in kv_encrypt kv_decrypt kv_wav_encrypt kv_wav_decrypt kv_chain kv_check \
  kv_encrypt_verified kv_rsa_RsaEncrypt kv_rsa_RsaDecrypt kv_rsa_Sign kv_rsa_Verify age_r_encrypt age_r_decrypt dd_fsync; do
  awk -v n="$name" '{printf "%-20s %8.1f MiB\n", n, $2 / 1024}' "$WORK/$name.times"
done
