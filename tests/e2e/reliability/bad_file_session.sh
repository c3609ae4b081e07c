#!/usr/bin/env bash
# The real program beside a tape file it must not use: a text file, and a
# database of another program. It starts, shows one message box, computes,
# keeps the steps it could not write, writes them to a file of their own when
# closed (是 to its question), ends with exit code 0, and the tape file keeps
# its bytes.
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
. "$(dirname "$0")/../lib/windows.sh"
program=$1
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$program" "$work/"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_DATA_HOME="$work/data"  # where the steps not written go
db="$work/MyPelmDb.db"
app="$work/MyPelmV1"

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_window() { # wait_window TITLE -> window id
  win_wait --pid "$pid" "^$1\$" || fail "no window $1 (program $(kill -0 "$pid" 2>/dev/null && echo running || echo ended))"
}
xset q | grep -q 'Num Lock: *on' || xdotool key Num_Lock

session() { # session DESCRIPTION
  local before
  before=$(sha256sum "$db")
  "$app" 2>>"$work/stderr.log" &
  pid=$!
  local prompt
  prompt=$(wait_window 选择操作方式)
  win_activate "$prompt"
  xdotool key Return
  # One message box, titled with the program's name, before or with the window.
  local box
  box=$(wait_window MyPelmV1)
  win_activate "$box"
  xdotool key Return
  local main
  main=$(wait_window Ruvaro)
  win_activate "$main"
  xdotool key KP_1 KP_2 KP_3 KP_Enter space KP_4 KP_5 KP_Enter KP_7 KP_Enter
  sleep 0.5
  [ -z "$(win_list --pid "$pid" '^MyPelmV1$')" ] || fail "$1: a second message box"
  kill -0 "$pid" 2>/dev/null || fail "$1: the program ended"
  # Closing asks about the steps that could not be written; 是 writes them to
  # a file of their own and a last message names it.
  xdotool key --clearmodifiers alt+F4
  local question named
  question=$(wait_window MyPelmV1)
  win_activate "$question"
  xdotool key --clearmodifiers alt+y
  for _ in $(seq 1 100); do
    named=$(wait_window MyPelmV1)
    [ "$named" != "$question" ] && break
    sleep 0.1
  done
  [ "$named" != "$question" ] || fail "$1: no message naming the file"
  win_activate "$named"
  xdotool key Return
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "$1: exit code $rc"
  [ "$(sha256sum "$db")" = "$before" ] || fail "$1: the file changed"
  [ ! -s "$db-wal" ] || fail "$1: data in a log beside the file"
  local file
  file=$(ls "$XDG_DATA_HOME"/ruvaro/unwritten-*.csv) || fail "$1: no file of the steps not written"
  [ "$(grep -c '^,[-+],' "$file")" = 3 ] || fail "$1: the file does not hold the three steps"
  rm -f "$file"
  echo "ok: $1"
}

printf 'Monthly notes, not a tape.\n1,2,3\n' >"$db"
session "a text file"
rm -f "$db" "$db-wal" "$db-shm"
sqlite3 "$db" "CREATE TABLE accounts(name TEXT, balance REAL); INSERT INTO accounts VALUES('rent', -500);"
session "a database of another program"
echo "bad file sessions passed"
