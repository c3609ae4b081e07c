#!/usr/bin/env bash
# 复核 with the real program: a column typed on the keypad, then keyed again
# with one transposed amount (taken from the second keying) and one doubled
# step (voided); the tape, MyFix, MyCheck, the bell, the caption, the summary
# and the result afterwards. Then: nothing to check, ending early, and
# closing during a check.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$1" "$work"
export RUVARO_DATA_DIR="$work"
export RUVARO_BELL_LOG="$work/bells"
db="$work/MyPelmDb.db"

bells() { [ -e "$work/bells" ] && wc -l <"$work/bells" || echo 0; }
# keypad AMOUNT: its digits on the keypad, then the keypad's Enter
keypad() {
  local keys=() a
  for a in "$@"; do
    for ((k = 0; k < ${#a}; k++)); do keys+=("KP_${a:k:1}"); done
    keys+=(KP_Enter)
  done
  xdotool key --delay 20 "${keys[@]}"
}
# caption K N: waits until the main window's caption shows the check's progress
caption() {
  win_wait --pid "$pid" --timeout 10 "^Ruvaro — 复核 $1 / $2\$" >/dev/null ||
    fail "caption never read 复核 $1 / $2"
  echo "ok: caption 复核 $1 / $2"
}
# box_copied: the text of the program's message box now shown (its Ctrl+C),
# with the box left open; nothing when none comes
box_copied() {
  local box
  box=$(win_wait --pid "$pid" --timeout 5 '^MyPelmV1$') || return 0
  win_activate "$box"
  printf '' | xclip -selection clipboard -i >/dev/null 2>&1
  xdotool key --clearmodifiers ctrl+c
  local t
  for _ in $(seq 1 50); do
    t=$(xclip -o -selection clipboard 2>/dev/null || true)
    [ -n "$t" ] && break
    sleep 0.1
  done
  printf '%s' "$t"
}
# box_saying TEXT: waits until the message box shown says TEXT (another box
# of the same title may still be going)
box_saying() {
  local t=
  for _ in $(seq 1 30); do
    t=$(box_copied)
    case "$t" in *"$1"*) return 0 ;; esac
    sleep 0.2
  done
  fail "no message box saying [$1]; last: [$t]"
}
box_close() { # box_close KEY
  xdotool key --clearmodifiers "$1"
  win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || fail "the message box stayed"
}
wait_bells() { # wait_bells N
  for _ in $(seq 1 50); do [ "$(bells)" = "$1" ] && break; sleep 0.1; done
  check "bells rung" "$1" "$(bells)"
}

numlock_key_on

program_start "$app" Return "$work/stderr.log"
# --- nothing on the tape yet
xdotool key r
box_saying '没有可以复核的数据。'
echo "ok: nothing to check"
box_close Return

# --- the first pass, fast mode: five invoices 1,234.50 86.00 420.75 19.90
# 305.00, keyed with 420.75 as 402.75 and 19.90 twice
keypad 123450 8600 40275 1990 1990 30500
for _ in $(seq 1 50); do [ "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;')" = 6 ] && break; sleep 0.1; done
check "first pass on the tape" "1,234.5 1,320.5 1,723.25 1,743.15 1,763.05 2,068.05" \
  "$(sqlite3 "$db" 'SELECT re FROM MyData ORDER BY ID;' | tr '\n' ' ' | sed 's/ $//')"

# --- the second pass
xdotool key r
caption 0 6
keypad 123450 8600
caption 2 6
check "nothing rung while equal" 0 "$(bells)"
keypad 42075
wait_bells 1
caption 2 6
# the re-keyed value goes on the tape (keypad *)
xdotool key KP_Multiply
caption 3 6
keypad 1990
caption 4 6
# 305.00 is step 6: step 5 is missing from the second keying; void it (keypad *)
keypad 30500
wait_bells 2
xdotool key KP_Multiply
box_saying '复核完成：6 笔，一致 4 笔，改正 1 笔，保留 0 笔，作废 1 笔；纸带合计 2,066.15，复核合计 2,066.15'
echo "ok: summary"
box_saying '纸带上有、复核中没有：第 5 步 19.90（作废）'
echo "ok: summary names the voided step"
box_close Return
win_wait --pid "$pid" --timeout 10 '^Ruvaro$' >/dev/null || fail "the caption did not come back"
echo "ok: caption back"

check "tape after the check" "+|1,234.50|1,234.5 +|86.00|1,320.5 +|420.75|1,741.25 +|19.90|1,761.15 +|305.00|2,066.15" \
  "$(sqlite3 "$db" "SELECT oP||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" | tr '\n' ' ' | sed 's/ $//')"
check "MyFix" "3|+|402.75|+|420.75 5|+|19.90||" \
  "$(sqlite3 "$db" "SELECT ID||'|'||oldOp||'|'||oldData||'|'||ifnull(newOp,'')||'|'||ifnull(newData,'') FROM MyFix ORDER BY rowid;" | tr '\n' ' ' | sed 's/ $//')"
check "MyCheck" "1Y 2Y 3C 4Y 5D 6Y" \
  "$(sqlite3 "$db" "SELECT ID||st FROM MyCheck ORDER BY ID;" | tr '\n' ' ' | sed 's/ $//')"
check "check times" 1 "$(sqlite3 "$db" "SELECT count(DISTINCT length(tm)) FROM MyCheck WHERE tm GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]';")"
# the result box continues the corrected sum: the next step adds to 2,066.15
keypad 100
for _ in $(seq 1 50); do [ "$(sqlite3 "$db" 'SELECT count(*) FROM MyData;')" = 6 ] && break; sleep 0.1; done
check "the next step continues the corrected sum" "2,067.15" "$(sqlite3 "$db" 'SELECT re FROM MyData ORDER BY ID DESC LIMIT 1;')"

# --- ending early asks once; 否 (the default) goes on checking
xdotool key r
caption 0 6
keypad 123450
caption 1 6
xdotool key Escape
box_saying '还有 5 笔没有复核。结束复核吗？'
echo "ok: ending early asks"
box_close Return
caption 1 6
xdotool key r
box_saying '还有 5 笔没有复核。结束复核吗？'
xdotool key --clearmodifiers alt+y
box_saying '复核提前结束：6 笔，一致 1 笔，改正 0 笔，保留 0 笔，未复核 5 笔'
echo "ok: early summary"
box_close Return
win_wait --pid "$pid" --timeout 10 '^Ruvaro$' >/dev/null || fail "the caption did not come back"
check "MyCheck after the early end" 7 "$(sqlite3 "$db" 'SELECT count(*) FROM MyCheck;')"

# --- closing during a check: no question, the program ends
xdotool key r
caption 0 6
program_stop
check "result line after closing during a check" "2,067.15" "$(sqlite3 "$db" 'SELECT resu FROM resul ORDER BY rowid DESC LIMIT 1;')"
echo "e2e recheck session passed"
