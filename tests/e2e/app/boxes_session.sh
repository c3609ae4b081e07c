#!/usr/bin/env bash
# Questions whose 是 deletes or overwrites, with the real program: 否 is their
# default, they stand over their own window, and the viewer's box is modal to
# the viewer alone. The size question at start after an Enter too many; the
# viewer's "replace the file?" while the typist goes on in the main window.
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
db="$work/MyPelmDb.db"
rows() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null || echo 0; }
wait_rows() { until_ok eval "[ \"\$(rows)\" = $1 ]" || fail "the tape never had $1 rows"; }
geometry() { # geometry WINDOW: "X Y W H"
  xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | cut -d= -f2 | paste -sd ' '
}

numlock_key_on
program_start "$app" Return "$work/stderr.log"
xdotool key --delay 20 KP_1 KP_2 KP_3 KP_4 KP_Enter
wait_rows 1
program_stop

# --- a tape over the size limit: the prompt's Enter, then one Enter more
rm -f "$db-wal" "$db-shm"
truncate -s 42991616 "$db"
"$app" 2>>"$work/stderr.log" &
pid=$!
prompt=$(win_wait --pid "$pid" '^选择操作方式$') || fail "no prompt"
win_activate "$prompt"
xdotool key Return
question=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "no size question"
read -r x y w h <<<"$(geometry "$question")"
# over the main window's place, against the screen's right edge
[ $((x + w / 2)) -gt $((1280 - 355)) ] || fail "the size question stands at x=$x, not over the window"
echo "ok: the size question stands over the main window's place"
win_activate "$question"
xdotool key Return
main=$(win_wait --pid "$pid" '^Ruvaro$') || fail "no main window after the size question"
check "tape after Enter at the size question" 1 "$(rows)"
win_activate "$main"
xdotool key --delay 20 KP_1 KP_0 KP_0 KP_Enter
wait_rows 2
check "the restored result goes on" "13.34" "$(sqlite3 "$db" 'SELECT re FROM MyData WHERE ID=2;')"
# 复核 stands on the menu bar at the window's size (its first command)
xdotool mousemove --window "$main" 26 10 click 1
win_wait --pid "$pid" --timeout 10 '^Ruvaro — 复核 0 / 2$' >/dev/null ||
  fail "复核 is not in sight on the menu bar"
echo "ok: 复核 in sight on the menu bar"
win_activate "$main"
xdotool key r
question=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "no question on ending the check"
win_activate "$question"
xdotool key --clearmodifiers alt+y
win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || true
summary=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "no summary"
win_activate "$summary"
xdotool key Return
win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || fail "the summary stayed"
win_activate "$main"
program_stop
rm -f "$db-wal" "$db-shm"
sqlite3 "$db" 'VACUUM;'

if $viewer_module; then
  # --- the viewer's replace question: modal to the viewer alone, 否 its default
  out="$work/tape.csv"
  printf 'old file' >"$out"
  program_start "$app" Return "$work/stderr.log"
  xdotool key f
  viewer=$(win_wait --pid "$pid" --timeout 30 '^查  找$') || fail "no viewer"
  viewer_all_kinds "$viewer"
  dlu_click "$viewer" 130 180 37 14
  dialog=$(win_wait --pid "$pid" '^另存为$') || fail "no save dialog"
  win_activate "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$out"
  xdotool key Return
  question=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "no replace question"
  check "the replace question belongs to the viewer" "$(printf '0x%x' "$viewer")" \
    "$(win_prop "$question" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' || true)"
  # the typist goes on in the main window: the amount reaches the tape
  win_activate "$main"
  xdotool key --delay 20 KP_5 KP_0 KP_0 KP_Enter
  wait_rows 3
  echo "ok: the main window takes keys while the viewer asks"
  win_viewable "$question" || fail "the replace question went away"
  win_activate "$question"
  xdotool key Return
  win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || fail "Enter did not answer the replace question"
  check "file after Enter at the replace question" "old file" "$(cat "$out")"
  win_activate "$main"
  program_stop
fi
echo "boxes session passed"
