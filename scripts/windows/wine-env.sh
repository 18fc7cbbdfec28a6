# Sourced by the Windows build and test scripts: finds the sysroot and sets up a Wine of our
# own (its prefix in the build folder), so that Windows executables built here run from the
# build and from ctest. Expects BUILD_DIR.
kv_sysroot=$(bash scripts/windows/sysroot.sh --path) || {
  echo "windows: no sysroot yet; build it with: bash scripts/windows/sysroot.sh" >&2
  exit 1
}
# Debian's wine64 package keeps its binary off the PATH.
kv_wine=$(command -v wine64 || true)
[[ -n $kv_wine ]] || kv_wine=/usr/lib/wine/wine64
[[ -x $kv_wine ]] || { echo "windows: wine64 is not installed (Debian package wine64)" >&2; exit 1; }

kv_to_windows() { # a path of this machine as Wine sees it (its Z: drive is /)
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

export WINEPREFIX=${WINEPREFIX:-$(realpath -m "$BUILD_DIR")/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The DLLs of the sysroot (Qt, OpenSSL, ...) and the MinGW runtime, for executables run in place.
export WINEPATH="$(kv_to_windows "$kv_sysroot/bin")"
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  "$kv_wine" wineboot --init >/dev/null 2>&1 || true
  "$(dirname "$kv_wine")/wineserver64" -w 2>/dev/null || true
fi
