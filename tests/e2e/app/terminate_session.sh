#!/usr/bin/env bash
# SIGTERM (a logout) with the real program while each kind of box is open:
# the box is closed with its cancel answer, the end runs afterwards without
# a question, the last result line is that of the running result, no file of
# unwritten steps is written (everything was on the tape), and the next start
# finds no copy running.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$1" "$work"
viewer_module=false
if [ -e "$(dirname "$1")/libruvaro_viewer.so" ]; then
  cp "$(dirname "$1")/libruvaro_viewer.so" "$work/"
  viewer_module=true
fi
export RUVARO_DATA_DIR="$work"
export XDG_DATA_HOME="$work/data"
db="$work/MyPelmDb.db"

keypad() {
  local keys=() a
  for a in "$@"; do
    for ((k = 0; k < ${#a}; k++)); do keys+=("KP_${a:k:1}"); done
    keys+=(KP_Enter)
  done
  xdotool key --delay 20 "${keys[@]}"
}
rows() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null || echo 0; }
wait_rows() { until_ok eval "[ \"\$(rows)\" = $1 ]" || fail "the tape never had $1 rows"; }
last_line() { sqlite3 "$db" 'SELECT resu FROM resul ORDER BY rowid DESC LIMIT 1;' 2>/dev/null; }
# the result after the last step on the tape
last_re() { sqlite3 "$db" 'SELECT re FROM MyData ORDER BY ID DESC LIMIT 1;' 2>/dev/null; }
unwritten_files() { find "$work/data" "$HOME" /tmp -maxdepth 2 -name 'unwritten-*' -newer "$work/start" 2>/dev/null | wc -l; }

# term NAME RESULT: SIGTERM now; the program must end, leave RESULT as the
# last result line and no file of unwritten steps; the next start must come to
# its prompt (no "程序已经运行!").
term() {
  kill -TERM "$pid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program did not end after SIGTERM"
  wait "$pid" 2>/dev/null || true
  echo "ok: $1: the program ended"
  check "$1: last result line" "$2" "$(last_line)"
  check "$1: files of unwritten steps" 0 "$(unwritten_files)"
  "$app" 2>>"$work/stderr.log" &
  pid=$!
  win_wait --pid "$pid" --timeout 20 '^选择操作方式$' >/dev/null || fail "$1: the next start did not come to its prompt"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "ok: $1: the next start came to its prompt"
}
box() { win_wait --pid "$pid" --timeout 20 "^$1\$" || fail "no box \"$1\""; }

numlock_key_on
touch "$work/start"

# --- 复核: ending early asks; SIGTERM while it asks
program_start "$app" Return "$work/stderr.log"
keypad 1000 2000 3000
wait_rows 3
xdotool key r
win_wait --pid "$pid" --timeout 10 '^Ruvaro — 复核 0 / 3$' >/dev/null || fail "no check"
keypad 1000
xdotool key r
box MyPelmV1 >/dev/null
term "the question of ending a check" "60"

# --- a check's correction that cannot be made says so in a box: the step
# changed on the tape (by another program) after it was compared
program_start "$app" Return "$work/stderr.log"
xdotool key r
win_wait --pid "$pid" --timeout 10 '^Ruvaro — 复核 0 / 3$' >/dev/null || fail "no check"
keypad 1000 2100
sleep 0.5
sqlite3 "$db" "UPDATE MyData SET mdata='20.01' WHERE ID=2;"
xdotool key KP_Multiply
box MyPelmV1 >/dev/null
term "a failed correction's box" "60"
sqlite3 "$db" "UPDATE MyData SET mdata='20.00' WHERE ID=2;"
check "tape after SIGTERM at a failed correction" "10|30|60" \
  "$(sqlite3 "$db" 'SELECT group_concat(re, "|") FROM (SELECT re FROM MyData ORDER BY ID LIMIT 3);')"

# --- the size question at start: the tape kept, its result restored and saved
rm -f "$db-wal" "$db-shm"
truncate -s 42991616 "$db"
"$app" 2>>"$work/stderr.log" &
pid=$!
prompt=$(box '选择操作方式')
win_activate "$prompt"
xdotool key Return
box MyPelmV1 >/dev/null
term "the size question" "60"
check "tape after SIGTERM at the size question" 3 "$(rows)"
sqlite3 "$db" 'VACUUM;'

# --- the exit question: steps that could not reach the tape (its file was
# deleted under the program, and a folder of its name keeps it from being
# made again) stay in the record beside the tape, once, without asking
program_start "$app" Return "$work/stderr.log"
cp "$db" "$work/kept.db"
rm -f "$db" "$db-wal" "$db-shm"
mkdir "$db"
keypad 700 800
win_wait --pid "$pid" --timeout 10 '^Ruvaro$' >/dev/null
win_activate "$main"
xdotool key --clearmodifiers alt+F4
box MyPelmV1 >/dev/null
kill -TERM "$pid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the exit question: the program did not end after SIGTERM"
wait "$pid" 2>/dev/null || true
echo "ok: the exit question: the program ended"
check "the exit question: files of unwritten steps" 0 "$(unwritten_files)"
check "the exit question: the steps in the record beside the tape" 2 "$(grep -c '^step' "$db-held")"
rmdir "$db"
mv "$work/kept.db" "$db"
"$app" 2>>"$work/stderr.log" &
pid=$!
win_wait --pid "$pid" --timeout 20 '^选择操作方式$' >/dev/null || fail "the exit question: the next start did not come to its prompt"
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
echo "ok: the exit question: the next start came to its prompt"

if $viewer_module; then
  # --- the viewer's save dialog; this start writes the two steps of the
  # record (60 + 7.00 + 8.00)
  program_start "$app" Return "$work/stderr.log"
  wait_rows 5
  check "the record's steps written at the next start" "67|75" \
    "$(sqlite3 "$db" 'SELECT group_concat(re, "|") FROM (SELECT re FROM MyData ORDER BY ID LIMIT 3 OFFSET 3);')"
  [ ! -e "$db-held" ] || fail "the record stayed after its steps were written"
  xdotool key f
  viewer=$(box '查  找')
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 37 180 25 14
  sleep 1
  dlu_click "$viewer" 130 180 37 14
  box '另存为' >/dev/null
  term "the save dialog" "75"

  # --- the print dialog
  program_start "$app" Return "$work/stderr.log"
  xdotool key f
  viewer=$(box '查  找')
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 37 180 25 14
  sleep 1
  win_activate "$viewer"
  xdotool key --clearmodifiers ctrl+p
  box '打印' >/dev/null
  term "the print dialog" "75"

  # --- a PDF being made of a long page: dropped, no file left
  python3 - "$db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executemany("INSERT INTO MyData(oP,fdata,mdata,re) VALUES('+',1,'1.00','1')",
               [()] * 300000)
db.commit()
PY
  # --- the print's own question before a long page
  program_start "$app" Return "$work/stderr.log"
  xdotool key f
  viewer=$(box '查  找')
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 65 180 25 14
  sleep 2
  win_activate "$viewer"
  xdotool key --clearmodifiers ctrl+p
  box MyPelmV1 >/dev/null
  term "the print's question before a long page" "75"

  program_start "$app" Return "$work/stderr.log"
  xdotool key f
  viewer=$(box '查  找')
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 65 180 25 14
  sleep 2
  dlu_click "$viewer" 130 180 37 14
  dialog=$(box '另存为')
  win_activate "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$work/long.pdf"
  xdotool key Return
  # the long page's question: yes, make it
  question=$(box MyPelmV1)
  win_activate "$question"
  xdotool key --clearmodifiers alt+y
  sleep 1
  kill -0 "$pid" || fail "the program ended before SIGTERM"
  term "a PDF being made" "75"
  check "no PDF file after SIGTERM" "" "$(ls "$work" | grep -i '\.pdf' || true)"
fi
echo "terminate session passed"
