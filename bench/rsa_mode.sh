#!/usr/bin/env bash
# RSA mode and detached signatures in Kessvane beside age -r, gpg and openssl on the same
# random file, in one run.
#
#   bash bench/rsa_mode.sh [RSA_BENCH] [SIZE_MIB] [RUNS]
#
# RSA_BENCH defaults to a Release build (build-release/bench/rsa_bench; configure with
# -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_BENCH=ON). Kessvane is timed in process by rsa_bench
# (file to file: reading, RSA work, one private-key load where needed, atomic write); the
# peers are timed as whole programs. Targets: encryption and decryption at least 400 MB/s and
# no slower than 1.5x age -r; verification no slower than 1.3x and signing than 1.5x openssl.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${1:-$ROOT/build-release/bench/rsa_bench}
SIZE_MIB=${2:-256}
RUNS=${3:-3}
for tool in age age-keygen gpg openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
[ -x "$BENCH" ] || { echo "no rsa_bench at $BENCH" >&2; exit 2; }

WORK=$(mktemp -d)
# The gpg agent of this run's own key ring ends with the run.
trap 'GNUPGHOME=$WORK/gnupg gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$WORK"' EXIT
SRC=$WORK/random.bin
head -c "$((SIZE_MIB * 1048576))" /dev/urandom >"$SRC"
BYTES=$(stat -c %s "$SRC")

age-keygen -o "$WORK/age.key" 2>/dev/null
AGE_RECIPIENT=$(age-keygen -y "$WORK/age.key")
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$WORK/rsa.key" 2>/dev/null
openssl pkey -in "$WORK/rsa.key" -pubout -out "$WORK/rsa.pub"
export GNUPGHOME=$WORK/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --passphrase '' --quick-gen-key bench@example.invalid rsa2048 sign,encr never 2>/dev/null

# measure NAME COMMAND...: appends the wall seconds of one run to NAME's list.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e' -o "$WORK/t" "$@" >/dev/null 2>&1
  cat "$WORK/t" >>"$WORK/$name.times"
}

for run in $(seq "$RUNS"); do
  echo "run $run/$RUNS" >&2
  measure age_r_encrypt age -r "$AGE_RECIPIENT" -o "$WORK/r.age" "$SRC"
  measure age_r_decrypt age -d -i "$WORK/age.key" -o "$WORK/r.out" "$WORK/r.age"
  cmp -s "$SRC" "$WORK/r.out" || { echo "age round trip differs" >&2; exit 1; }
  measure gpg_encrypt gpg --batch --yes --trust-model always -z 0 -r bench@example.invalid -o "$WORK/g.gpg" -e "$SRC"
  measure gpg_decrypt gpg --batch --yes -o "$WORK/g.out" -d "$WORK/g.gpg"
  cmp -s "$SRC" "$WORK/g.out" || { echo "gpg round trip differs" >&2; exit 1; }
  measure openssl_sign openssl dgst -sha256 -sign "$WORK/rsa.key" -out "$WORK/o.sig" "$SRC"
  measure openssl_verify openssl dgst -sha256 -verify "$WORK/rsa.pub" -signature "$WORK/o.sig" "$SRC"
  measure gpg_sign gpg --batch --yes -o "$WORK/g.sig" --detach-sign "$SRC"
  measure gpg_verify gpg --batch --verify "$WORK/g.sig" "$SRC"
  rm -f "$WORK/r.age" "$WORK/r.out" "$WORK/g.gpg" "$WORK/g.out"
done

# Kessvane: rsa_bench times each operation three times (mean) on a copy of the same file.
KV_BENCH_FILE=$SRC "$BENCH" --benchmark_min_time=0 --benchmark_repetitions=1 \
  --benchmark_out="$WORK/kv.csv" --benchmark_out_format=csv >/dev/null 2>&1
kv_seconds() { grep "^\"BM_$1/" "$WORK/kv.csv" | cut -d, -f3 | awk '{printf "%.3f", $1 / 1000}'; }

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
seconds() { median <"$WORK/$1.times"; }

echo
echo "file: $SIZE_MIB MiB ($BYTES bytes), $RUNS runs, $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %14s\n' operation seconds MB/s vs_reference
row() {  # NAME SECONDS REFERENCE_NAME REFERENCE_SECONDS
  awk -v n="$1" -v s="$2" -v b="$BYTES" -v r="$3" -v rs="$4" \
    'BEGIN {printf "%-16s %9.2f %9.1f %8.2fx %s\n", n, s, b / 1e6 / s, s / rs, r}'
}
row kv_rsa_encrypt "$(kv_seconds RsaEncrypt)" age_r_encrypt "$(seconds age_r_encrypt)"
row kv_rsa_decrypt "$(kv_seconds RsaDecrypt)" age_r_decrypt "$(seconds age_r_decrypt)"
row kv_sign "$(kv_seconds Sign)" openssl_sign "$(seconds openssl_sign)"
row kv_verify "$(kv_seconds Verify)" openssl_verify "$(seconds openssl_verify)"
for name in age_r_encrypt age_r_decrypt gpg_encrypt gpg_decrypt openssl_sign openssl_verify gpg_sign gpg_verify; do
  row "$name" "$(seconds "$name")" "$name" "$(seconds "$name")"
done
