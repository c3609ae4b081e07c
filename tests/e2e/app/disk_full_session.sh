#!/usr/bin/env bash
# The real program with its tape on a small file system that fills up: steps
# typed while the disk is full wait and reach the tape, in order and with a
# consistent result chain, once space is back; one bell for the fault; closing
# with steps that still cannot be written asks (否 keeps the window, 是 writes
# them to a file); SIGTERM writes that file without asking.
# Usage: disk_full_session.sh PROGRAM [HELD]: HELD steps (394 unless told)
# are typed while the disk is full, between 5 steps before and 5 after.
# Needs root (it mounts a tmpfs) and an X display with a window manager
# (scripts/with-display.sh); without the mount it says so and passes.
set -euo pipefail
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
program=$1
held=${2:-394}
all=$((5 + held + 5))
work=$(mktemp -d)
disk="$work/disk"
mkdir "$disk"
cleanup() {
  kill "${pid:-0}" 2>/dev/null || true
  umount -l "$disk" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=16m tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: cannot mount a small file system here (needs root)"
  exit 0
fi
program_copy "$program" "$work"
export RUVARO_DATA_DIR="$disk"
export XDG_DATA_HOME="$work/data"
export RUVARO_BELL_LOG="$work/bells"
db="$disk/MyPelmDb.db"

# Windows are found through the shared finder (it retries while windows come
# and go); the program's message boxes are titled MyPelmV1.
wait_box() { win_wait --pid "$pid" '^MyPelmV1$'; }
wait_until() { # wait_until SECONDS COMMAND...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
start() {
  program_start "$app" Return "$work/stderr.log"
  sleep 0.3
}
fill() {
  dd if=/dev/zero of="$disk/filler" bs=64k 2>/dev/null || true
  dd if=/dev/zero of="$disk/filler" bs=1 oflag=append conv=notrunc 2>/dev/null || true
}
rows() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null || echo -1; }
# type_steps FIRST COUNT: keypad entries FIRST..FIRST+COUNT-1 (hundredths), each with KP_Enter.
typed=()
type_steps() {
  local keys=()
  for ((i = $1; i < $1 + $2; i++)); do
    typed+=("$i")
    for ((k = 0; k < ${#i}; k++)); do keys+=("KP_${i:k:1}"); done
    keys+=(KP_Enter)
  done
  xdotool key --delay 15 "${keys[@]}"
}

numlock_on || xdotool key Num_Lock

start
type_steps 101 5
wait_until 10 [ "$(rows)" = 5 ] || fail "the first steps did not reach the tape"
fill
# At a practised pace: the keys come as fast as xdotool sends them with
# 15 ms between them, about 10 steps a second.
started=$SECONDS
type_steps 1001 "$held"
echo "typed $held steps in $((SECONDS - started)) s"
sleep 1
[ "$(rows)" -lt $((5 + held)) ] || fail "the disk was not full"
check "one bell for the fault" 1 "$(wc -l <"$work/bells")"
rm -f "$disk/filler"
type_steps 3001 5
wait_until 30 [ "$(rows)" = "$all" ] || fail "steps lost: $(rows) rows of $all"
echo "ok: all $all steps on the tape"
check "still one bell" 1 "$(wc -l <"$work/bells")"

# The tape against a model of every typed step: entries in order, each result
# the one before plus the entry (the first from zero), as the program words it.
model=$(python3 - "${typed[@]}" <<'EOF'
import sys
from decimal import Decimal
total = Decimal(0)
out = []
for e in sys.argv[1:]:
    d = Decimal(e) / 100
    total += d
    n = total.normalize()
    text = '{:,f}'.format(n) if n != 0 else '0'
    out.append('+|{:,.2f}|{}'.format(d, text))
print(' '.join(out))
EOF
)
check "tape against the typed steps" "$model" "$(sqlite3 "$db" "SELECT oP||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" | tr '\n' ' ' | sed 's/ $//')"

# Closing while the disk is full again: the question, 否 keeps the window.
fill
type_steps 401 3
sleep 0.5
win_activate "$main"
xdotool key --clearmodifiers alt+F4
box=$(wait_box) || fail "no exit question"
win_activate "$box"
xdotool key Return
win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || fail "the question stayed"
kill -0 "$pid" || fail "否 ended the program"
echo "ok: 否 keeps the window"
# 是 writes the waiting steps to a file and names it.
win_activate "$main"
xdotool key --clearmodifiers alt+F4
box=$(wait_box) || fail "no exit question"
win_activate "$box"
xdotool key --clearmodifiers alt+y
question=$box
for _ in $(seq 1 100); do
  box=$(wait_box) || fail "no message naming the file"
  [ "$box" != "$question" ] && break
  sleep 0.1
done
[ "$box" != "$question" ] || fail "no message naming the file"
win_activate "$box"
xdotool key Return
rc=0
wait "$pid" || rc=$?
check "exit code after 是" 0 "$rc"
file=$(ls "$XDG_DATA_HOME"/ruvaro/unwritten-*.csv)
check "rows in the file" "3" "$(grep -c '^,+,' "$file")"
check "file's header" "序号,操作,数据,每一步结果" "$(head -n1 "$file")"
rm -f "$file"

# SIGTERM with steps waiting: the file, without a question.
rm -f "$disk/filler"
start
fill
type_steps 501 2
sleep 0.5
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
check "exit code after SIGTERM" 0 "$rc"
file=$(ls "$XDG_DATA_HOME"/ruvaro/unwritten-*.csv 2>/dev/null) || fail "no file after SIGTERM"
check "rows in the file after SIGTERM" "2" "$(grep -c '^,+,' "$file")"
echo "e2e disk-full session passed"
