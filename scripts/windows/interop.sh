#!/usr/bin/env bash
# Interop between the Windows build (kessvane-cli.exe under Wine) and the Linux build, both
# ways, with a Japanese file name: a .vqel, a .vqelwav, an .rqel and a .sig made on one side
# open byte-exact (or verify) on the other. Each side has its own data folder, master password
# and key pair; the RSA container goes to the other side's public key, and the signature is
# verified with the signer's public key imported as trusted.
#   BUILD_DIR         the Windows build (build-win)
#   LINUX_BUILD_DIR   a Linux build; kessvane-cli and kv_prepare_account are built there if
#                     missing (build-asan)
# The Linux side needs a Secret Service: this script runs itself in a private D-Bus session
# with scripts/services/keyring.sh, as the Linux tests do.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-build-asan}

if [[ -z ${KV_INTEROP_SESSION:-} ]]; then
  if [[ ! -x $LINUX_BUILD_DIR/src/cli/kessvane-cli || ! -x $LINUX_BUILD_DIR/tests/kv_prepare_account ]]; then
    [[ -f $LINUX_BUILD_DIR/CMakeCache.txt ]] ||
      cmake -S . -B "$LINUX_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
    nice cmake --build "$LINUX_BUILD_DIR" --target kessvane-cli kv_prepare_account
  fi
  KV_INTEROP_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

# A Wine prefix of its own: a program started from Linux takes APPDATA from the prefix's
# profile, not from the environment, so the Windows side's data folder is that profile's.
kv_interop_prefix=$(mktemp -d)
export WINEPREFIX=$kv_interop_prefix/prefix
source scripts/windows/wine-env.sh
KV_SERVICE_TMP=$(mktemp -d)
export KV_SERVICE_TMP
work=$(mktemp -d)
cleanup() {
  [[ -f $KV_SERVICE_TMP/keyring.pid ]] && kill "$(cat "$KV_SERVICE_TMP/keyring.pid")" 2>/dev/null
  kv_end_wine_server
  rm -rf "$KV_SERVICE_TMP" "$work" "$kv_interop_prefix"
}
trap cleanup EXIT
source scripts/services/keyring.sh
[[ -n ${KV_SECRET_SERVICE:-} ]] || { echo "interop: no Secret Service for the Linux side" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

fail() { echo "interop: $*" >&2; exit 1; }
name=機密の書類.txt
password='pass wörd'
master_linux='master-linux'
master_windows='master-windows'

# One side: run <side> <program> [args...] in its own data folder, inside the work folder.
run() {
  local side=$1 program=$2
  shift 2
  if [[ $side == linux ]]; then
    (cd "$work/linux" && APPDATA=$work/linux-data "$LINUX_BUILD_DIR_ABS/$program" "$@")
  else
    # Wine hands APPDATA over as a Windows path.
    (cd "$work/windows" && APPDATA="$(kv_to_windows "$work/windows-data")" \
      "$kv_wine" "$BUILD_DIR_ABS/$program.exe" "$@")
  fi
}
# kessvane-cli with the side's master password on the first line of standard input, and the
# file password, when given, on the second.
cli_in() { # <side> <file password or ""> <command> [args...]
  local side=$1 input=$2 command=$3 master=$master_linux
  shift 3
  if [[ $side == windows ]]; then master=$master_windows; fi
  { printf '%s\n' "$master"; if [[ -n $input ]]; then printf '%s\n' "$input"; fi; } |
    run "$side" src/cli/kessvane-cli "$command" --quiet --master-password-stdin "$@"
}
cli() { local side=$1; shift; cli_in "$side" "" "$@"; }
other() { [[ $1 == linux ]] && echo windows || echo linux; }
LINUX_BUILD_DIR_ABS=$(realpath "$LINUX_BUILD_DIR")
BUILD_DIR_ABS=$(realpath "$BUILD_DIR")

mkdir -p "$work/linux" "$work/windows" "$work/linux-data" "$work/windows-data"
printf '極秘: 日本語の本文\n%s\n' "$(head -c 300000 /dev/urandom | base64)" >"$work/original"
run linux tests/kv_prepare_account "$master_linux"
run windows tests/kv_prepare_account "$master_windows"
# Each side's key pair comes into being on first use; each trusts the other's public key.
for side in linux windows; do
  cli "$side" keys export-public "$side.pem" || fail "$side: keys export-public"
done
cp "$work/windows/windows.pem" "$work/linux/"
cp "$work/linux/linux.pem" "$work/windows/"
cli linux keys import windows.pem || fail "linux: keys import"
cli windows keys import linux.pem || fail "windows: keys import"

for maker in windows linux; do
  reader=$(other "$maker")
  echo "interop: made on $maker, opened on $reader" >&2
  cp "$work/original" "$work/$maker/$name"
  cli_in "$maker" "$password" encrypt --password-stdin "$name" || fail "$maker: encrypt"
  cli_in "$maker" "$password" encrypt --wav --password-stdin "$name" || fail "$maker: encrypt --wav"
  cli "$maker" rsa-encrypt --to "$reader.pem" "$name" || fail "$maker: rsa-encrypt"
  cli "$maker" sign "$name" || fail "$maker: sign"
  rm "$work/$maker/$name"
  made=("$work/$maker/$name".*)
  [[ ${#made[@]} -eq 4 ]] || fail "$maker made ${made[*]}"
  for f in "${made[@]}"; do
    rm -f "$work/$reader/$name"*
    cp "$f" "$work/$reader/"
    base=$(basename "$f")
    # A password container decrypts to <file>_decrypted, an RSA container to <file>.
    out=$name
    case $base in
      *.vqel | *.vqelwav) out=${name}_decrypted
        cli_in "$reader" "$password" decrypt --password-stdin "$base" ;;
      *.rqel) cli "$reader" rsa-decrypt "$base" ;;
      *.sig) cp "$work/original" "$work/$reader/$name"; cli "$reader" verify "$name" ;;
    esac || fail "$reader could not open $base made on $maker"
    cmp -s "$work/original" "$work/$reader/$out" || fail "$base made on $maker: not byte-exact on $reader"
  done
done
echo "interop: Windows and Linux builds read each other's files" >&2
