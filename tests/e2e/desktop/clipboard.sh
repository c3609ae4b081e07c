#!/usr/bin/env bash
# The user's clipboard stays the user's: another program (xclip) owns the
# clipboard and the primary selection; Ctrl+V, a plain V, the right button's
# menu and the middle button in the entry box and in the viewer's filter box
# each insert what the paste filter makes of the text, and afterwards the
# other program still holds its text on both, byte for byte.
# Usage: clipboard.sh PROGRAM. Needs an X display with a window manager
# (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
work=$(mktemp -d)
xclips=()
cleanup() {
  kill "${pid:-0}" 2>/dev/null || true
  for p in "${xclips[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
program_copy "$1" "$work" libruvaro_viewer.so
db="$work/MyPelmDb.db"

# own SELECTION FILE: xclip, the other program, holds the file's bytes.
own() {
  cp "$2" "$work/owned-$1"
  xclip -quiet -selection "$1" -i "$2" >/dev/null 2>&1 &
  xclips+=($!)
  owned() { xclip -o -selection "$1" 2>/dev/null | cmp -s - "$work/owned-$1"; }
  until_ok owned "$1" || fail "xclip did not take the $1"
}
# kept WHAT: the other program still holds its texts, byte for byte.
kept() {
  local s
  for s in clipboard primary; do
    xclip -o -selection "$s" 2>/dev/null >"$work/now-$s" || true
    cmp -s "$work/now-$s" "$work/owned-$s" ||
      fail "$1: the $s changed: [$(head -c 120 "$work/now-$s")]"
  done
  echo "ok: $1: clipboard and primary selection kept"
}
rows() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null; }
last_row() { sqlite3 "$db" "SELECT oP||fdata||'|'||re FROM MyData ORDER BY ID DESC LIMIT 1;"; }
step() { # step NAME EXPECTED-ROW: Enter commits the entry box; the new row
  local n
  n=$(rows)
  xdotool key KP_Enter
  until_ok test "$(rows)" = $((n + 1)) || fail "$1: no row on the tape"
  check "$1" "$2" "$(last_row)"
}

printf '¥1,234.56元' >"$work/money"
printf '合同号 HT-2026-118 金额 3,450.00' >"$work/contract"
printf '共 88 元' >"$work/sum"
# A letter of 149 bytes: too long to paste.
{ printf '尊敬的客户：您好！'; printf 'x%.0s' $(seq 1 122); } >"$work/letter"
check "the letter's length in bytes" 149 "$(wc -c <"$work/letter")"
: >"$work/empty"
own clipboard "$work/money"
own primary "$work/sum"

numlock_on || xdotool key Num_Lock
program_start "$app" Return "$work/stderr.log"

# --- the entry box (fast mode, adding). Each row on the tape shows that the
# program has handled the paste before the clipboard is compared.
xdotool key ctrl+v
step "Ctrl+V pastes the number" "+1234.56|1,234.56"
kept "Ctrl+V in the entry box"
xdotool key v KP_1
step "V pastes nothing" "+0.01|1,234.57"
kept "V in the entry box"
# The right button's menu, its Paste chosen by its key.
xdotool mousemove --window "$main" 150 40 click 3
sleep 0.5
xdotool key p
step "the menu's Paste pastes the number" "+1234.56|2,469.13"
kept "the menu's Paste in the entry box"
xdotool mousemove --window "$main" 150 40 click 2
step "the middle button pastes the selection's number" "+0.88|2,470.01"
kept "the middle button in the entry box"
# Too long: nothing at first, then the neutral value; the letter stays.
own clipboard "$work/letter"
xdotool key ctrl+v KP_1
step "a letter pastes nothing" "+0.01|2,470.02"
kept "Ctrl+V of a letter"
xdotool key ctrl+v
step "the letter pasted again gives the neutral value" "+0.0|2,470.02"
kept "Ctrl+V of a letter again"

# --- the viewer's filter box (template 30,159 125x14 in 8 x 16 pixel base units)
xdotool key f
viewer=$(win_wait --pid "$pid" --timeout 60 '^查  找$') || fail "f did not open the viewer"
win_activate "$viewer"
own clipboard "$work/contract"
# filter_text: what the filter box holds, into $work/filter, read by dragging over it (which
# makes it the primary selection: the other program takes the selection back
# afterwards); the box is left empty. The comparison of the clipboard waits
# a moment first, for the program to have handled the paste.
filter_text() {
  own primary "$work/empty"
  xdotool mousemove --window "$viewer" 62 332 mousedown 1 mousemove --window "$viewer" 305 332 mouseup 1
  sleep 0.2
  xclip -o -selection primary >"$work/filter" 2>/dev/null || true
  xdotool key BackSpace
  own primary "$work/sum"
}
xdotool mousemove --window "$viewer" 185 332 click 1
sleep 0.2
xdotool key ctrl+v
sleep 0.3
kept "Ctrl+V in the filter box"
filter_text
check "Ctrl+V in the filter box pastes" "-2026-1183450.00" "$(cat "$work/filter")"
xdotool key v
sleep 0.3
kept "V in the filter box"
filter_text
check "V in the filter box pastes nothing" "" "$(cat "$work/filter")"
xdotool mousemove --window "$viewer" 185 332 click 3
sleep 0.5
xdotool key p
sleep 0.3
kept "the menu's Paste in the filter box"
filter_text
check "the menu's Paste in the filter box pastes" "-2026-1183450.00" "$(cat "$work/filter")"
xdotool mousemove --window "$viewer" 185 332 click 2
sleep 0.3
kept "the middle button in the filter box"
filter_text
check "the middle button in the filter box pastes" "88" "$(cat "$work/filter")"

win_activate "$main"
xdotool key --clearmodifiers alt+F4
program_ends
echo "clipboard session passed"
