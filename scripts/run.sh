#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts Kessvane (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
cmake --build build-release -j"$(nproc)"
exec ./build-release/src/shell/Kessvane "$@"
