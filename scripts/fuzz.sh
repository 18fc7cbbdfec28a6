#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in their
# own build folder, runs each over its corpus and then for SECONDS (default 60), and prints
# executions and coverage per target. Exits non-zero when any target crashed, leaked, timed
# out or ran out of memory; the input that did it is kept in <build>/artifacts/.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# Environment: FUZZ_BUILD_DIR (build-fuzz), FUZZ_JOBS (targets run at a time, 2),
# FUZZ_TARGETS (names without "fuzz_", all by default), FUZZ_FLAGS (more libFuzzer flags,
# e.g. "-runs=1000000" for a long run). The corpora in <build>/corpus/ grow from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-2}
ALL_TARGETS="chain_text timestamp payload_splitter container_reader decrypt_container wav rqel
  signature public_key ini card_reader"
TARGETS=${FUZZ_TARGETS:-$ALL_TARGETS}
SHARED_FIXTURES=${KV_SHARED_FIXTURES:-../shared/fixtures}

bash scripts/install-deps.sh

# A lean build: only the core libraries the targets link, no tests, no windows.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_BUILD_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$BUILD" --target fuzz_all -j"$(nproc)"

CORPUS=$BUILD/corpus
ARTIFACTS=$BUILD/artifacts
LOGS=$BUILD/logs
SEEDS=$BUILD/seeds
mkdir -p "$CORPUS" "$ARTIFACTS" "$LOGS"
rm -rf "$SEEDS" "$LOGS"/*

# The targets' private folders go under one folder of this run, removed at the end even when a
# target died before it could remove its own.
KV_FUZZ_TMP=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/kv-fuzz.XXXXXX")
export KV_FUZZ_TMP
trap 'rm -rf "$KV_FUZZ_TMP"' EXIT

"$BUILD/fuzz/fuzz_make_seeds" "$SEEDS"

# Files kept in the repository and beside it, by the targets that read their kind. The hostile
# ones (small files that expand to a gigabyte) take seconds each: they are run once as they are,
# not mutated.
targets_for() {
  case $1 in
    *.vqelwav) echo "wav container_reader decrypt_container" ;;
    *.vqel) echo "container_reader decrypt_container" ;;
    *.rqel) echo "rqel" ;;
    *.sig) echo "signature" ;;
    *.pem) echo "public_key" ;;
    *.ini) echo "ini" ;;
    *.chain) echo "chain_text" ;;
  esac
}
REGRESS=$BUILD/regress
rm -rf "$REGRESS"
while IFS= read -r -d '' f; do
  into=$SEEDS
  case $f in */hostile/*) into=$REGRESS ;; esac
  for t in $(targets_for "$f"); do
    mkdir -p "$into/fuzz_$t"
    cp "$f" "$into/fuzz_$t/$(basename "$(dirname "$f")")_$(basename "$f")"
  done
done < <(find tests/data "$SHARED_FIXTURES" -type f -print0 2>/dev/null)

dict_for() {
  case $1 in
    chain_text | timestamp) echo fuzz/dict/chain.dict ;;
    container_reader | decrypt_container | wav) echo fuzz/dict/container.dict ;;
    payload_splitter) echo fuzz/dict/splitter.dict ;;
    public_key) echo fuzz/dict/pem.dict ;;
    signature) echo fuzz/dict/base64.dict ;;
    ini) echo fuzz/dict/ini.dict ;;
  esac
}

run_target() {
  local t=$1 dict
  mkdir -p "$CORPUS/fuzz_$t"
  cp -n "$SEEDS/fuzz_$t"/* "$CORPUS/fuzz_$t/" 2>/dev/null || true
  dict=$(dict_for "$t")
  local rc=0
  if [ -d "$REGRESS/fuzz_$t" ]; then
    nice -n 10 "$BUILD/fuzz/fuzz_$t" -timeout=25 -rss_limit_mb=2560 \
      -artifact_prefix="$ARTIFACTS/fuzz_$t-" "$REGRESS/fuzz_$t"/* >"$LOGS/$t.regress.log" 2>&1 || rc=$?
  fi
  # shellcheck disable=SC2086
  [ "$rc" -ne 0 ] || nice -n 10 "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -timeout=25 -rss_limit_mb=2560 -artifact_prefix="$ARTIFACTS/fuzz_$t-" \
    ${dict:+-dict=$dict} ${FUZZ_FLAGS:-} "$CORPUS/fuzz_$t" >"$LOGS/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$LOGS/$t.status"
}

started=$(date +%s)
running=0
for t in $TARGETS; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz_$t: ${SECONDS_EACH}s"
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=0
printf '\n%-24s %12s %7s %8s %8s %s\n' target executions cov ft corpus result
for t in $TARGETS; do
  log=$LOGS/$t.log
  rc=$(cat "$LOGS/$t.status" 2>/dev/null || echo "?")
  execs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  files=$(find "$CORPUS/fuzz_$t" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (status $rc)"
    failed=1
  fi
  printf '%-24s %12s %7s %8s %8s %s\n' "fuzz_$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "$files" "$result"
done
echo "fuzzing took $(($(date +%s) - started)) s"

if [ "$failed" -ne 0 ]; then
  for t in $TARGETS; do
    if [ "$(cat "$LOGS/$t.status" 2>/dev/null)" != 0 ]; then
      for log in "$LOGS/$t.regress.log" "$LOGS/$t.log"; do
        [ -s "$log" ] || continue
        echo "---- fuzz_$t ($log)"
        grep -E -A40 'ERROR|fuzz target:|runtime error' "$log" | head -60 || tail -40 "$log"
      done
    fi
  done
  echo "crashing inputs: $ARTIFACTS/" >&2
  exit 1
fi
