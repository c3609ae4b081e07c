#!/usr/bin/env bash
# One user session with the real program: start, keep, type on the keypad,
# close with Alt+F4; start again and keep; a second copy; then clear.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
program=$1
bindir=$(dirname "$program")
work=$(mktemp -d)
trap 'kill "${pid:-0}" "${selpid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$program" "$work"
[ -e "$bindir/libruvaro_viewer.so" ] && cp "$bindir/libruvaro_viewer.so" "$work/"
db="$work/MyPelmDb.db"

numlock_key_on

# --- first run: keep (nothing to keep yet)
program_start "$app" Return "$work/stderr.log"
grep -q libQt6WebEngine "/proc/$pid/maps" && fail "Qt WebEngine loaded before the viewer was opened"
echo "ok: no Qt WebEngine in the process"
opacity() { # read from the program's visible main window, found afresh each time
  local w
  w=$(win_wait --pid "$pid" '^Ruvaro$') || w=$main
  win_prop "$w" _NET_WM_WINDOW_OPACITY | grep -o '[0-9]*$' || true
}
check "opacity at start (200 of 255)" $((0xffffffff / 255 * 200)) "$(opacity)"
# one wheel step up over the entry box: 205
xdotool mousemove --window "$main" 150 40 click 4
sleep 0.2
check "opacity after a wheel step" $((0xffffffff / 255 * 205)) "$(opacity)"
# fast mode: 12345 -> 123.45; 5 (main Enter) -> 123.5; space, 100000 -> -876.5
xdotool key KP_1 KP_2 KP_3 KP_4 KP_5 KP_Enter
xdotool key KP_5 Return
xdotool key space KP_1 KP_0 KP_0 KP_0 KP_0 KP_0 KP_Enter
# normal mode; 1 2 then keypad + expands to 100: -976.5
xdotool key z KP_1 KP_2 KP_Add KP_Enter
# keypad - makes -5, subtracted: -971.5; keypad point types a point in normal mode
xdotool key KP_5 KP_Subtract KP_Decimal KP_2 KP_Enter
# Num Lock pressed in the entry box is switched back on
xdotool key Num_Lock
sleep 0.3
numlock_on || fail "Num Lock stayed off in the entry box"
echo "ok: Num Lock back on"
# a held key acts once: the server repeats a held key as release/press
# pairs; the keypad + held after 9|1 expands the 9 alone (a second expansion
# would turn the 1 into a 0 as well): 1 subtracted, -972.3
xset r on
xdotool key KP_9 KP_1 Left
xdotool keydown KP_Add
sleep 1
xdotool keyup KP_Add
xdotool key KP_Enter
# the middle button pastes the selection through the paste filter: 1234.50
# subtracted, -2,206.8
# (xclip, the other program, keeps the selection: the paste leaves it alone.)
printf '合计: 1,234.50 元' >"$work/selection"
xclip -quiet -selection primary -i "$work/selection" >/dev/null 2>&1 &
selpid=$!
until_selection() { for _ in $(seq 1 100); do [ "$(xclip -o -selection primary 2>/dev/null)" = '合计: 1,234.50 元' ] && return 0; sleep 0.05; done; return 1; }
until_selection || fail "xclip did not take the selection"
xdotool mousemove --window "$main" 150 40 click 2
sleep 0.2
xdotool key KP_Enter
kill "$selpid" 2>/dev/null || true
program_stop
rows=$(sqlite3 "$db" "SELECT ID||oP||fdata||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" | tr '\n' ' ')
check "tape rows" "1+123.45|123.45|123.45 2+0.05|0.05|123.5 3-1000.0|1,000.00|-876.5 4-100.0|100|-976.5 5--5.2|-5.2|-971.3 6-1.0|1|-972.3 7-1234.5|1,234.50|-2,206.8 " "$rows"
check "last result line" "1|-2,206.8" "$(sqlite3 "$db" 'SELECT pos||"|"||resu FROM resul ORDER BY rowid DESC LIMIT 1;')"

# --- second run: keep restores; the next step computes from -2,206.8
program_start "$app" Return "$work/stderr.log"
xdotool key KP_1 KP_0 KP_0 KP_Enter
sleep 0.2
check "step after restore" "-2,205.8" "$(sqlite3 "$db" 'SELECT re FROM MyData ORDER BY ID DESC LIMIT 1;')"

# a second copy says so and ends with 0, leaving the tape alone. First the
# running copy loses the focus (and saves its pending result line), so that
# nothing else writes while the second copy runs.
lines=$(sqlite3 "$db" 'SELECT count(*) FROM resul;')
xdotool windowminimize --sync "$main"
sleep 0.3
check "focus loss saves one result line" "$((lines + 1))" "$(sqlite3 "$db" 'SELECT count(*) FROM resul;')"
check "focus-loss result line" "1|-2,205.8" "$(sqlite3 "$db" 'SELECT pos||"|"||resu FROM resul ORDER BY rowid DESC LIMIT 1;')"
before=$(cat "$db"* | sha256sum)
rc=0
"$app" 2>>"$work/stderr.log" &
second=$!
box=$(win_wait --pid "$second" '^MyPelmV1$') || fail "no message box from the second copy"
win_activate "$box"
xdotool key Return
wait "$second" || rc=$?
check "second copy exit code" 0 "$rc"
check "tape untouched by the second copy" "$before" "$(cat "$db"* | sha256sum)"
kill -0 "$pid" || fail "first copy ended"
win_activate "$main"
program_stop

# --- the prompt: no close box (for window managers that honour the Motif
# hints; openbox keeps its close button); a close that still reaches it keeps
# the tape
motif() { win_prop "$1" _MOTIF_WM_HINTS; }
kept=$(sqlite3 "$db" 'SELECT count(*) FROM MyData;')
"$app" 2>>"$work/stderr.log" &
pid=$!
prompt=$(win_wait --pid "$pid" '^选择操作方式$') || fail "no prompt"
# flags: functions and decorations; functions: move only; decorations: border and title
check "prompt's Motif hints" "0x3, 0x4, 0xa, 0x0, 0x0" "$(motif "$prompt")"
win_activate "$prompt"
xdotool key --clearmodifiers alt+F4
main=$(win_wait --pid "$pid" '^Ruvaro$') || fail "no main window after closing the prompt"
check "tape after Alt+F4 on the prompt" "$kept" "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;')"
# the main window: close and minimise boxes, no maximise
check "main window's Motif hints" "0x3, 0x2c, 0x3a, 0x0, 0x0" "$(motif "$main")"
win_activate "$main"
program_stop

# --- third run: Escape at the prompt clears the tape
program_start "$app" Escape "$work/stderr.log"
program_stop
check "tape after clear" "0" "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;')"
check "result line after clear" "0|0.00" "$(sqlite3 "$db" 'SELECT pos||"|"||resu FROM resul ORDER BY rowid DESC LIMIT 1;')"
# --- the viewer: Qt WebEngine comes in with it, and goes out with the program
if [ -e "$work/libruvaro_viewer.so" ]; then
  program_start "$app" Return "$work/stderr.log"
  xdotool key f
  viewer=$(win_wait --pid "$pid" --timeout 30 '^查  找$') || fail "no viewer window"
  grep -q libQt6WebEngine "/proc/$pid/maps" || fail "Qt WebEngine not loaded with the viewer"
  echo "ok: Qt WebEngine loaded with the viewer"
  win_activate "$main"
  program_stop
fi
echo "e2e session passed"
