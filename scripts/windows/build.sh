#!/usr/bin/env bash
# Cross-builds Kessvane.exe, kessvane-cli.exe and the test executables for 64-bit Windows from
# the same CMakeLists.txt as every other build (Release, warnings as errors, no sanitizers),
# against the sysroot of scripts/windows/sysroot.sh. Then gathers the programs with every DLL
# and Qt plugin they load in $BUILD_DIR/dist (the portable form, and what the installer packs).
#   BUILD_DIR   build folder (build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
source scripts/windows/wine-env.sh

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Qt's tools (moc) are the build machine's, of the same version. Test discovery runs every test
# executable under Wine as it is built.
cmake -S . -B "$BUILD_DIR" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DKV_WIN_SYSROOT="$kv_sysroot" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF -DKV_WERROR=ON -DKV_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$kv_wine" "${launcher[@]}"
nice cmake --build "$BUILD_DIR" -j"$(nproc)"

bash scripts/windows/deploy.sh "$BUILD_DIR" "$kv_sysroot"
