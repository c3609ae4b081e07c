#!/usr/bin/env bash
# The built program under memcheck for two whole sessions typed with xdotool:
# start (keep), steps in both modes, the sign and zero keys, store and
# recall, a refused entry, a focus-loss save, Alt+F4; then a second start that
# restores the result and closes again. Fails on any memcheck error or leak.
#   scripts/with-display.sh tests/reliability/memcheck_session.sh build/<dir>/bin/MyPelmV1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib/windows.sh"
program=$1
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$program" "$work/"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_window() { # wait_window TITLE -> window id (valgrind is slow: two minutes)
  win_wait --pid "$pid" --timeout 120 "^$1\$" || fail "no window $1 (program $(kill -0 "$pid" 2>/dev/null && echo running || echo ended))"
}
xset q | grep -q 'Num Lock: *on' || xdotool key Num_Lock

session() { # session N
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --suppressions="$here/qt-x11.supp" --num-callers=30 --log-file="$work/memcheck-$1.log" \
    "$work/MyPelmV1" &
  pid=$!
  local prompt box
  prompt=$(wait_window 选择操作方式)
  win_activate "$prompt"
  xdotool key Return
  local main
  main=$(wait_window Ruvaro)
  win_activate "$main"
  xdotool key --delay 40 KP_1 KP_2 KP_3 KP_4 KP_5 KP_Enter KP_5 KP_Add KP_Enter space KP_7 KP_Subtract KP_Enter
  xdotool key --delay 40 z KP_1 KP_Decimal KP_5 KP_Enter c q KP_Enter
  # A refused entry: said in the notice line; the keys after it go on to the entry.
  xdotool key --delay 40 KP_Subtract KP_Enter
  xdotool key --delay 40 BackSpace KP_9 KP_Enter
  sleep 1
  xdotool key --clearmodifiers alt+F4
  local rc=0
  wait "$pid" || rc=$?
  grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$work/memcheck-$1.log" || true
  if [ "$rc" -ne 0 ]; then
    awk '/^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched|Source and|[0-9,]+ .*bytes in .* (definitely|indirectly) lost)/{on=1} on{print} /^==[0-9]+== $/{on=0}' \
      "$work/memcheck-$1.log" | head -150
    fail "session $1: exit $rc"
  fi
}
session 1
session 2
rows=$(sqlite3 "$work/MyPelmDb.db" 'SELECT count(*) FROM MyData;')
[ "$rows" -ge 8 ] || fail "only $rows steps stored"
echo "memcheck sessions passed ($rows steps stored)"
