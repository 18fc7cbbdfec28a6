#!/usr/bin/env bash
# Run by window.sh inside xvfb-run: what a person does with Kessvane.exe under Wine.
#  1. logs in (xdotool types the master password) and takes the main window's screenshot;
#  2. types a password, clicks 暗号化, names the file in the file dialog and accepts every box
#     that follows with its default button (the question whether to delete the original is
#     answered No, its default);
#  3. clicks 復号化, names the container, accepts the boxes;
# and leaves the rest to window.sh, which compares the bytes. Screenshots of each step go to
# KV_SHOTS. Environment: KV_WINE KV_WINESERVER KV_EXE KV_MASTER KV_OUT KV_SHOTS KV_FILE (the
# file as Linux names it) KV_FILE_WIN (as Windows does) KV_PASSWORD.
set -euo pipefail
unset QT_QPA_PLATFORM

wait_for() { # <window name> <seconds>: the id of a visible window of that name
  local id
  for _ in $(seq "$2"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 1
  done
  return 1
}
wait_gone() { # <window name> <seconds>
  for _ in $(seq "$2"); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 1
  done
  return 1
}
shot() { import -window root "$KV_SHOTS/$1.png"; }
# A point of the main window, given in its own coordinates at its size when it opens.
click_in() { # <window id> <x> <y>
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 1
}
# A visible window of the program other than the main window and the progress window.
other_window() {
  local w name
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    [[ $w == "$main" ]] && continue
    name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    [[ -z $name || $name == 処理中* || $name == "Default IME" ]] && continue
    echo "$w"
    return 0
  done
}
# The boxes the work brings up (a question, its result) answered with their default button,
# until only the main window is left.
accept_boxes() { # <step name>
  local n=0 box
  for _ in $(seq 90); do
    box=$(other_window)
    if [[ -n $box ]]; then
      n=$((n + 1))
      shot "$1-box-$n"
      echo "$1: box '$(xdotool getwindowname "$box" 2>/dev/null || true)'" >&2
      xdotool windowactivate --sync "$box" 2>/dev/null || true
      xdotool key Return
      sleep 2
    elif ((n > 0)); then
      return 0
    fi
    sleep 1
  done
  ((n > 0))
}

"$KV_WINE" "$KV_EXE" &
disown
login=$(wait_for "マスターパスワード認証" 120) || { echo "no login window" >&2; exit 1; }
sleep 2
xdotool windowactivate --sync "$login" 2>/dev/null || true
xdotool type --delay 50 "$KV_MASTER"
xdotool key Return
wait_for "^Kessvane — " 60 >/dev/null || { echo "no main window" >&2; exit 1; }
sleep 4
main=$(wait_for "^Kessvane — " 10)
import -window root "$KV_OUT"
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window $WIDTH x $HEIGHT" >&2

# Encrypt: the password field, then 暗号化.
click_in "$main" $((WIDTH * 157 / 640)) $((HEIGHT * 136 / 480))
xdotool type --delay 30 "$KV_PASSWORD"
click_in "$main" $((WIDTH * 111 / 640)) $((HEIGHT * 243 / 480))
dialog=$(wait_for "暗号化するファイルを選択" 60) || { shot encrypt-no-dialog; echo "no file dialog" >&2; exit 1; }
sleep 2
shot encrypt-dialog
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 30 "$KV_FILE_WIN"
xdotool key Return
wait_gone "暗号化するファイルを選択" 30
accept_boxes encrypt || { shot encrypt-no-box; echo "no box after encrypting" >&2; exit 1; }
[[ -f $KV_FILE.vqel ]] || { shot encrypt-missing; echo "no container after encrypting" >&2; exit 1; }

# Decrypt: the same password still in its field, then 復号化 (the output is <name>_decrypted
# beside the container).
click_in "$main" $((WIDTH * 250 / 640)) $((HEIGHT * 243 / 480))
dialog=$(wait_for "復号化する.vqelファイルを選択" 60) || { shot decrypt-no-dialog; echo "no file dialog" >&2; exit 1; }
sleep 2
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool type --delay 30 "$KV_FILE_WIN.vqel"
xdotool key Return
wait_gone "復号化する.vqelファイルを選択" 30
accept_boxes decrypt || { shot decrypt-no-box; echo "no box after decrypting" >&2; exit 1; }
shot decrypted
"$KV_WINESERVER" -k 2>/dev/null || true
