#!/usr/bin/env bash
# Installs $BUILD_DIR/Kessvane-<version>-setup.exe silently under Wine, checks the programs, the
# Start-menu entry and the file associations (any letter case), starts the installed
# Kessvane.exe on an X server until its main window shows, then uninstalls silently and checks
# that the programs are gone and the user's data folder is not.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
source scripts/windows/wine-env.sh
version=$(sed -n 's/^project(Kessvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$BUILD_DIR/Kessvane-$version-setup.exe
server=$kv_wineserver
fail() { echo "install check: $*" >&2; exit 1; }

"$kv_wine" "$setup" /S
"$server" -w
installed=$WINEPREFIX/drive_c/Program\ Files/Kessvane
for f in Kessvane.exe kessvane-cli.exe Qt6Core.dll platforms/qwindows.dll Uninstall.exe; do
  [[ -f $installed/$f ]] || fail "missing after install: $f"
done
menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Kessvane/Kessvane.lnk' | head -n1)
[[ -n $menu ]] || fail "no Start-menu entry"

reg_value() { # <key>: its default value, as reg.exe shows it
  "$kv_wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ\s*//p'
}
for ext in .vqel .VQEL .Rqel; do
  progid=$(reg_value "HKCR\\$ext")
  [[ $progid == Kessvane.${ext,,}* || $progid == Kessvane.vqel || $progid == Kessvane.rqel ]] ||
    fail "$ext is not associated (got '$progid')"
  command=$(reg_value "HKCR\\$progid\\shell\\open\\command")
  [[ $command == *'Kessvane.exe" "%1"' ]] || fail "$ext opens with '$command'"
done

# The data folder the program keeps; the uninstaller must leave it.
appdata=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Kessvane
mkdir -p "$appdata"
echo keep >"$appdata/uninstall-must-keep"

# The installed program on an X server: a window of its own must appear (on a first start, the
# master password's registration).
kv_end_wine_server
title_found=$(xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  unset QT_QPA_PLATFORM
  "$0" "C:\\Program Files\\Kessvane\\Kessvane.exe" &
  for _ in $(seq 60); do
    sleep 1
    if xwininfo -root -tree | grep "\"kessvane.exe\"" | grep -v "Default IME\|has no name" |
      grep -q .; then echo yes; break; fi
  done
  "$1" -k 2>/dev/null || true' "$kv_wine" "$server")
[[ $title_found == yes ]] || fail "the installed Kessvane.exe showed no window"

"$kv_wine" "C:\\Program Files\\Kessvane\\Uninstall.exe" /S
"$server" -w
# The uninstaller runs from a copy of itself and may still be at work.
for _ in $(seq 30); do [[ -e $installed/Kessvane.exe ]] || break; sleep 1; done
[[ ! -e $installed/Kessvane.exe ]] || fail "Kessvane.exe still installed after uninstall"
[[ -f $appdata/uninstall-must-keep ]] || fail "the uninstaller removed the data folder"
[[ -z $(reg_value 'HKCR\.vqel') ]] || fail ".vqel still associated after uninstall"
rm -f "$appdata/uninstall-must-keep"
echo "install check: installed, started, uninstalled" >&2
