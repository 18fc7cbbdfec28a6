# shellcheck shell=bash
# Sourced by the Windows build and test scripts: finds the sysroot and sets up a Wine of our
# own (its prefix in the build folder), so that Windows executables built here run from the
# build and from ctest. Expects BUILD_DIR.
# KV_WIN_SYSROOT names a sysroot built elsewhere; by default, that of scripts/windows/sysroot.sh.
kv_sysroot=${KV_WIN_SYSROOT:-}
[[ -n $kv_sysroot ]] || kv_sysroot=$(bash scripts/windows/sysroot.sh --path) || {
  echo "windows: no sysroot yet; build it with: bash scripts/windows/sysroot.sh" >&2
  exit 1
}
# Debian's wine64 package keeps its binary off the PATH.
kv_wine=$(command -v wine64 || true)
[[ -n $kv_wine ]] || kv_wine=/usr/lib/wine/wine64
[[ -x $kv_wine ]] || { echo "windows: wine64 is not installed (Debian package wine64)" >&2; exit 1; }
kv_wineserver=$(dirname "$kv_wine")/wineserver64
# Ends the prefix's Wine server and waits for it. One started without a display keeps a
# desktop without one, where no window can be made ("no driver could be loaded"): it must end
# before a run on an X server.
kv_end_wine_server() {
  "$kv_wineserver" -k 2>/dev/null || true
  "$kv_wineserver" -w 2>/dev/null || true
}

# Starts the prefix's Wine server, with its services and the desktop process, detached from
# this script's output. Otherwise the first Windows program of a run starts them, they inherit
# its standard error and keep it open after it ends, and ctest waits for that program until the
# whole run is over (its timeout). Persistent until kv_end_wine_server.
kv_start_wine_server() {
  "$kv_wineserver" -p >/dev/null 2>&1 </dev/null
  "$kv_wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
}

kv_to_windows() { # a path of this machine as Wine sees it (its Z: drive is /)
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

export WINEPREFIX=${WINEPREFIX:-$(realpath -m "$BUILD_DIR")/wineprefix}
# Debian's colour emoji font (bitmap glyphs in an OpenType file) makes Qt's GDI font engine read
# past a name under Wine when it falls back to it for a glyph such as "🔐", and rejecting it in
# fontconfig does not keep Wine from it: Wine sees only the folders of Noto Sans CJK and DejaVu
# (fonts-noto-cjk, fonts-dejavu-core). Windows has its own emoji font.
mkdir -p "$(realpath -m "$BUILD_DIR")"
kv_fonts=$(realpath -m "$BUILD_DIR")/wine-fonts.conf
cat >"$kv_fonts" <<EOF_FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$(realpath -m "$BUILD_DIR")/fontconfig-cache</cachedir>
</fontconfig>
EOF_FONTS
export FONTCONFIG_FILE=$kv_fonts
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The DLLs of the sysroot (Qt, OpenSSL, ...) and the MinGW runtime, for executables run in place.
WINEPATH=$(kv_to_windows "$kv_sysroot/bin")
export WINEPATH
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  "$kv_wine" wineboot --init >/dev/null 2>&1 || true
  # Wine has none of the Windows UI fonts; the program asks for Segoe UI and Qt falls back
  # on the Japanese UI fonts of Windows. Debian's Noto Sans CJK JP (fonts-noto-cjk, which Wine
  # finds through fontconfig) stands in for all of them.
  # Tahoma and MS Shell Dlg are what message boxes and Wine's own dialogs ask for.
  for face in "Segoe UI" "Segoe UI Semibold" "Meiryo" "Meiryo UI" "Yu Gothic UI" "MS UI Gothic" \
    "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2"; do
    "$kv_wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$face" /d "Noto Sans CJK JP" /f >/dev/null 2>&1 || true
  done
  "$kv_wineserver" -w 2>/dev/null || true
fi
