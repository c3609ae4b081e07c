#!/usr/bin/env bash
# The step correction dialog in the real program, typed at with real keys:
#  - closing the main window while "修改第 3 步" is open ends the program
#    cleanly and saves the last result line as a close always does;
#  - the keypad's point with Num Lock off (X sends KP_Delete) voids nothing
#    and asks nothing; the main Delete key asks "删除第 3 步？" (否 default);
#  - "全部清除" in the main window closes the open dialog: the new steps typed
#    afterwards are not rewritten by it, and no correction is logged.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$1" "$work" libruvaro_viewer.so
export RUVARO_BELL_LOG="$work/bells"
db="$work/MyPelmDb.db"
log="$work/stderr.log"
fix_title='^修改第 [0-9]+ 步$'

count() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null; }
fixes() { sqlite3 "$db" 'SELECT count(*) FROM MyFix;' 2>/dev/null || echo 0; }
last_line() { sqlite3 "$db" "SELECT pos||'|'||resu FROM resul ORDER BY rowid DESC LIMIT 1;"; }
no_box() { [ -z "$(win_list --pid "$pid" '^MyPelmV1$')" ]; }

# The viewer (F), all kinds (全, the list's last item), unsorted (不排序).
open_page() {
  win_activate "$main"
  xdotool key f
  viewer=$(win_wait --pid "$pid" --timeout 60 '^查  找$') || fail "F did not open the viewer"
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 65 180 25 14
}
# open_step N: double-clicks the page's rows from the top until the dialog of
# step N opens (a dialog of another step is cancelled); sets fix.
open_step() {
  local y w
  fix=
  for _ in $(seq 1 8); do
    for y in $(seq 20 12 250); do
      win_activate "$viewer"
      xdotool mousemove --window "$viewer" 170 "$y" click --repeat 2 --delay 60 1
      w=$(win_wait --pid "$pid" --timeout 1 "$fix_title" || true)
      [ -n "$w" ] || continue
      if [ "$(win_name "$w")" = "修改第 $1 步" ]; then
        fix=$w
        return 0
      fi
      win_activate "$w"
      xdotool key Escape
      win_gone --pid "$pid" "$fix_title" || fail "a dialog of another step stayed"
    done
  done
  fail "no dialog of step $1 from a double-click on the page"
}
# The main window's menu "清除数据" (the third on its bar, after 复核 and 语音), then its second
# command "全部清除", and 是 in the question.
# (The menu is a window without a name: a key that reaches the main window
# before it is up does no harm, and the click is tried again.)
clear_all() {
  local box= try
  for try in 1 2 3; do
    win_activate "$main"
    xdotool mousemove --window "$main" 133 12 click 1
    sleep 0.5
    xdotool key Down Down Return
    box=$(win_wait --pid "$pid" --timeout 5 '^提示$') && break
  done
  [ -n "$box" ] || fail "no question from 全部清除"
  win_activate "$box"
  xdotool key --clearmodifiers alt+y
  win_gone --pid "$pid" '^提示$' || fail "the question of 全部清除 stayed"
}

numlock_on || set_numlock on

# --- Closing the main window while the dialog is open.
program_start "$app" Return "$log"
xdotool key --delay 20 KP_1 KP_0 KP_0 KP_Enter KP_2 KP_0 KP_0 KP_Enter KP_3 KP_0 KP_0 KP_Enter
until_ok test "$(count)" = 3 || fail "the steps did not reach the tape"
open_page
open_step 3
echo "ok: 修改第 3 步 open"
lines=$(sqlite3 "$db" 'SELECT count(*) FROM resul;')
win_activate "$main"
xdotool key --clearmodifiers alt+F4
program_ends
rc=0
wait "$pid" || rc=$?
check "exit code after Alt+F4 with the dialog open" 0 "$rc"
grep -qi 'corruption\|double free\|abort' "$log" && fail "$(cat "$log")"
check "result line saved by the close" "$((lines + 1)) 6" \
  "$(sqlite3 "$db" 'SELECT count(*) FROM resul;') $(last_line | cut -d'|' -f2)"
check "tape after the close" "1+1.0|1.00|1 2+2.0|2.00|3 3+3.0|3.00|6" "$(tape_rows "$db")"

# --- The keypad's point with Num Lock off. Num Lock is off before the
# dialog opens; the dialog switches it on.
program_start "$app" Return "$log"
open_page
set_numlock off
open_step 3
until_ok numlock_on || fail "the dialog did not switch Num Lock on"
echo "ok: Num Lock on in the dialog"
# Switched off again behind the program's back: the key sends KP_Delete.
set_numlock off
win_activate "$fix"
xdotool key KP_Delete
set_numlock on
# A digit after it shows the key was dealt with: it replaces the entry,
# still all selected, and no question took it.
xdotool key KP_7
entry_is_7() { [ "$(box_text "$fix" 50 46 285)" = 7 ]; }
until_ok entry_is_7 || fail "the entry after the keypad point and 7 is [$(box_text "$fix" 50 46 285)]"
no_box || fail "the keypad point asked a question"
echo "ok: the keypad point with Num Lock off voids nothing and asks nothing"
# The main Delete key asks; its default 否 keeps the step and the dialog.
xdotool key Delete
box=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "the main Delete key did not ask"
check "one question only (the main Delete key's)" 1 "$(win_list --pid "$pid" '^MyPelmV1$' | wc -l)"
win_activate "$box"
xdotool key Return
win_gone --pid "$pid" '^MyPelmV1$' || fail "the question stayed"
win_viewable "$fix" || fail "the dialog closed after 否"
check "tape after the keypad point and 否" "1+1.0|1.00|1 2+2.0|2.00|3 3+3.0|3.00|6" "$(tape_rows "$db")"
check "no correction logged" 0 "$(fixes)"

# --- "全部清除" while the dialog is open closes it; the steps typed next are
# the new tape's, and the old dialog cannot reach them.
clear_all
win_gone --pid "$pid" "$fix_title" || fail "全部清除 left the dialog open"
echo "ok: 全部清除 closed the dialog"
win_activate "$main"
xdotool key --delay 20 KP_7 KP_0 KP_0 KP_Enter KP_8 KP_0 KP_0 KP_Enter KP_9 KP_0 KP_0 KP_Enter
until_ok test "$(count)" = 3 || fail "the new steps did not reach the tape"
# The user turns back to the viewer and types 350 Enter where the dialog was.
win_activate "$viewer"
xdotool key --delay 20 KP_3 KP_5 KP_0 KP_Enter
sleep 0.5
[ -z "$(win_list --pid "$pid" "$fix_title")" ] || fail "a correction dialog is open"
check "new tape" "1+7.0|7.00|7 2+8.0|8.00|15 3+9.0|9.00|24" "$(tape_rows "$db")"
check "no correction logged after 全部清除" 0 "$(fixes)"
win_activate "$main"
xdotool key --clearmodifiers alt+F4
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
rc=0
wait "$pid" || rc=$?
check "exit code" 0 "$rc"
check "last result line" 24 "$(last_line | cut -d'|' -f2)"
echo "e2e correction session passed"
