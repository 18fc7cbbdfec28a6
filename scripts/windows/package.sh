#!/usr/bin/env bash
# Makes the installer Kessvane-<version>-setup.exe and the portable Kessvane-<version>-portable.zip
# from $BUILD_DIR/dist (scripts/windows/build.sh), both in $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
dist=$BUILD_DIR/dist
[[ -f $dist/Kessvane.exe ]] || { echo "package: build first (scripts/windows/build.sh)" >&2; exit 1; }
version=$(sed -n 's/^project(Kessvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$(realpath "$BUILD_DIR")
makensis -V2 -DVERSION="$version" -DDIST="$(realpath "$dist")" \
  -DOUTFILE="$out/Kessvane-$version-setup.exe" packaging/windows/kessvane.nsi
# The portable form runs from any folder: the same files, in a folder of the version's name.
rm -rf "$out/portable" "$out/Kessvane-$version-portable.zip"
mkdir -p "$out/portable"
cp -r "$dist" "$out/portable/Kessvane-$version"
(cd "$out/portable" && zip -qr "$out/Kessvane-$version-portable.zip" "Kessvane-$version")
rm -rf "$out/portable"
echo "package: $out/Kessvane-$version-setup.exe $out/Kessvane-$version-portable.zip" >&2
