#!/usr/bin/env bash
# Installs what is missing, checks that the Windows branches of the platform code compile,
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, starts the services the tests
# talk to, runs every test, the Windows build under Wine when its sysroot is cached, then every
# fuzz target for a short while. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The Windows branches of the platform code, syntax only (MinGW).
bash scripts/check-windows-syntax.sh

# Test discovery runs the test binaries during the build: set their environment first.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
BUILD_DIR=${BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j"$(nproc)"


# Services live in a private D-Bus session; each file in scripts/services/ starts one
# (a Secret Service, a smart-card daemon, ...) inside it before the tests run.
dbus-run-session -- bash scripts/run-tests-in-session.sh "$BUILD_DIR"

# kessvane-cli killed at random moments and on a full disk, in a short run (the full one:
# bash scripts/crash_safety.sh), so that the script keeps saying what the program does.
KILLS=5 SIZE_MIB=16 bash scripts/crash_safety.sh "$BUILD_DIR"

# The Windows build, run under Wine (scripts/windows/), when the MinGW sysroot is already in the
# cache: building it from nothing takes far longer than a CI run may, so it is built once with
# scripts/windows/sysroot.sh and only looked for here.
if bash scripts/windows/sysroot.sh --path >/dev/null 2>&1; then
  linux_build=$BUILD_DIR
  BUILD_DIR=build-win bash scripts/windows/build.sh
  BUILD_DIR=build-win LINUX_BUILD_DIR=$linux_build bash scripts/windows/test.sh
else
  echo "windows: skipped: no MinGW sysroot in the cache (build it once: bash scripts/windows/sysroot.sh)"
fi

# Every fuzz target over its corpus and for a short while (own clang build in build-fuzz), so
# that a crash found once stays a failing test.
bash scripts/fuzz.sh 20
