#!/usr/bin/env bash
# The viewer in a real session: steps typed into the main window, F opens the
# viewer (Qt WebEngine loaded only now), a sort button shows the page, the
# export writes the file through the real save dialog.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$1" "$work" libruvaro_viewer.so
db="$work/MyPelmDb.db"

numlock_key_on

program_start "$app" Return "$work/stderr.log"

# 12.00, 1,000.00, 5.00 added: results 12.00, 1,012.00, 1,017.00
xdotool key KP_1 KP_2 KP_0 KP_0 KP_Enter
xdotool key KP_1 KP_0 KP_0 KP_0 KP_0 KP_0 KP_Enter
xdotool key KP_5 KP_0 KP_0 KP_Enter
until_ok test "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null)" = 3 || fail "steps not on the tape"
grep -q libQt6WebEngine "/proc/$pid/maps" && fail "Qt WebEngine loaded before the viewer was opened"

# F opens the viewer; the module and Qt WebEngine come in now.
xdotool key f
viewer=$(win_wait --pid "$pid" --timeout 30 '^查  找$') || fail "F did not open the viewer"
echo "ok: F opened the viewer"
grep -q libQt6WebEngine "/proc/$pid/maps" || fail "Qt WebEngine not loaded with the viewer"
# The keyboard stays with the main window: one more step goes onto the tape.
xdotool key KP_2 KP_0 KP_0 KP_Enter
until_ok test "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null)" = 4 || fail "the step after opening did not reach the tape"
echo "ok: the main window kept the keyboard"

# A window of its own: owned by no other window, of the normal type, with a
# close box, a resize border and a maximise box; it stays when the main
# window is minimised.
win_prop "$viewer" WM_TRANSIENT_FOR | grep -q 'not found' || fail "the viewer is transient for another window"
echo "ok: the viewer is transient for no window"
check "viewer's window type" "_NET_WM_WINDOW_TYPE_NORMAL" "$(win_prop "$viewer" _NET_WM_WINDOW_TYPE)"
check "viewer's Motif hints" "0x3, 0x36, 0x5e, 0x0, 0x0" "$(win_prop "$viewer" _MOTIF_WM_HINTS)"
xdotool windowminimize --sync "$main"
win_gone --pid "$pid" --timeout 5 '^Ruvaro$' || fail "the main window was not minimised"
sleep 0.3
win_viewable "$viewer" || fail "the viewer went with the minimised main window"
echo "ok: the viewer stays when the main window is minimised"
win_activate "$main"

# The viewer's buttons, placed by the template: the kind list to "全", then "降 序".
viewer_all_kinds "$viewer"
dlu_click "$viewer" 37 180 25 14

# Export to a file typed into the save dialog.
out="$work/tape.csv"
dlu_click "$viewer" 130 180 37 14
dialog=$(win_wait --pid "$pid" '^另存为$') || fail "no save dialog"
win_activate "$dialog"
xdotool key ctrl+a
xdotool type --delay 5 "$out"
xdotool key Return
until_ok test -s "$out" || fail "the export wrote no file"
saved=$(win_wait --pid "$pid" '^保存到：') || fail "caption not changed"
# The page was drawn in software: no OpenGL driver came into the program for it.
if grep -E '_dri\.so|libGLX_mesa|libEGL_mesa|libLLVM' "/proc/$pid/maps"; then
  fail "an OpenGL driver was loaded for the viewer"
fi
echo "ok: no OpenGL driver in the program"
check "caption after the export" "保存到：$out" "$(win_name "$saved")"
# Rows unsorted, in GBK with CRLF; the final field is that of the sorted page
# shown before: its last row is the smallest value, 2.00 (step 4).
res() { sqlite3 "$db" "SELECT re FROM MyData WHERE ID=$1;"; }
expected=$(printf '序号,操作,数据,每一步结果\r\n1,+,"12.00","%s"\r\n2,+,"1,000.00","%s"\r\n3,+,"5.00","%s"\r\n4,+,"2.00","%s"\r\n,,最终结果:,"%s",' \
  "$(res 1)" "$(res 2)" "$(res 3)" "$(res 4)" "$(res 4)")
check "exported file" "$expected" "$(iconv -f GBK -t UTF-8 "$out")"

# A double-click on the title bar maximises the viewer; its buttons stay at
# the bottom, so 离开 is found at the same distance from the bottom edge.
size_of() { xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=' | cut -d= -f2 | paste -sd x; }
small=$(size_of "$viewer")
# (xwininfo gives the place on the screen; xdotool adds the frame twice.)
x=$(xwininfo -id "$viewer" | sed -n 's/^ *Absolute upper-left X: *//p')
y=$(xwininfo -id "$viewer" | sed -n 's/^ *Absolute upper-left Y: *//p')
xdotool mousemove $((x + ${small%x*} / 2)) $((y - 8)) click --repeat 2 --delay 100 1
screen_width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
grown() { [ "$(size_of "$viewer" | cut -dx -f1)" = "$screen_width" ]; }
until_ok grown || fail "a double-click on the title did not maximise the viewer"
big=$(size_of "$viewer")
echo "ok: maximised from $small to $big"
height=${big#*x}
dlu_click "$viewer" 170 $(( 180 + (height - ${small#*x}) * 8 / 16 )) 20 14
win_gone --pid "$pid" --timeout 30 '^保存到：' || fail "离开 was not at the bottom of the maximised viewer"
echo "ok: 离开 at the bottom of the maximised viewer"
# Opened again, it keeps its size.
win_activate "$main"
xdotool key f
viewer=$(win_wait --pid "$pid" --timeout 30 '^保存到：') || fail "F did not open the viewer again"
sized() { [ "$(size_of "$viewer")" = "$big" ]; }
until_ok sized || fail "the viewer opened again at $(size_of "$viewer"), not $big"
echo "ok: the viewer opened again at $big"

# Alt+F4 on the main window (made sure it is the active one) ends the program.
active_is_main() { xdotool windowactivate "$main" 2>/dev/null; sleep 0.1; [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
until_ok active_is_main || fail "the main window could not be activated"
xdotool key --clearmodifiers alt+F4
program_ends
rc=0
wait "$pid" || rc=$?
check "exit code after Alt+F4" 0 "$rc"
echo "viewer e2e session passed"
