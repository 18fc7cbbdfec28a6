#!/usr/bin/env bash
# deploy.sh <build dir> <sysroot>: puts Kessvane.exe and kessvane-cli.exe with every DLL they
# load from the sysroot (found by walking their import tables) and the Qt plugins they need
# into <build dir>/dist, the folder the portable zip and the installer are made of.
set -euo pipefail
build=$1
sysroot=$2
dist=$build/dist
objdump=x86_64-w64-mingw32-objdump

rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles"
cp "$build/src/shell/Kessvane.exe" "$build/src/cli/kessvane-cli.exe" "$dist/"
# The windows platform plugin shows the windows; the style plugin gives the native look's
# metrics that Fusion falls back on.
cp "$sysroot/plugins/platforms/qwindows.dll" "$dist/platforms/"
if [[ -f $sysroot/plugins/styles/qwindowsvistastyle.dll ]]; then
  cp "$sysroot/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
else
  rmdir "$dist/styles"
fi

# Qt's own Japanese texts, found through qt.conf: without it Qt looks for them beside the folder
# that holds Qt6Core.dll.
if [[ -f $sysroot/translations/qtbase_ja.qm ]]; then
  mkdir -p "$dist/translations"
  cp "$sysroot/translations/qtbase_ja.qm" "$dist/translations/"
  printf '[Paths]\r\nPrefix = .\r\n' >"$dist/qt.conf"
fi

# Every DLL named in an import table that the sysroot has, and theirs in turn; the rest are
# Windows' own.
declare -A seen=()
shopt -s nullglob
queue=("$dist"/*.exe "$dist"/platforms/*.dll "$dist"/styles/*.dll)
while ((${#queue[@]})); do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [[ -n ${seen[$key]:-} ]] && continue
    seen[$key]=1
    found=$(find "$sysroot/bin" -maxdepth 1 -iname "$dll" -print -quit)
    [[ -n $found ]] || continue
    cp "$found" "$dist/"
    queue+=("$dist/$(basename "$found")")
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
echo "deploy: $(find "$dist" -type f | wc -l) files in $dist" >&2
