#!/usr/bin/env bash
# One phase of a desktop user's session with the installed program, run as
# that user on the user's own display (scripts/with-display.sh), with
# Chromium's sandbox on. Usage: as_user.sh PHASE SYNC-FOLDER
#   first   steps, the viewer with a sorted page, an export, the help page;
#           the program stays open until the second user has been through
#   second  the second user's steps while the first user's program runs
#   again   after the package was removed and installed again: the last
#           result comes back
set -euo pipefail
here=$(dirname "$0")
# The window finder lies beside this script when it was copied for the user.
if [ -f "$here/windows.sh" ]; then . "$here/windows.sh"; else . "$here/../lib/windows.sh"; fi
phase=$1
sync=$2
app=MyPelmV1
data="$HOME/.local/share/ruvaro"
db="$data/MyPelmDb.db"
log="$HOME/program-$phase.log"

fail() { echo "FAIL ($USER, $phase): $*" >&2; exit 1; }
check() { # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
  echo "ok ($USER): $1"
}
wait_window() { # wait_window NAME PID -> the newest visible window of that process with that exact name
  win_wait --pid "$2" --timeout 60 "^$1\$"
}
until_ok() { for _ in $(seq 1 300); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
numlock_on() { xset q | grep -q 'Num Lock: *on'; }
rows() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null; }
last_re() { sqlite3 "$db" 'SELECT re FROM MyData ORDER BY ID DESC LIMIT 1;' 2>/dev/null; }

[ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ] || fail "the sandbox is switched off in this session"
[ "$(id -u)" != 0 ] || fail "running as root"
numlock_on || xdotool key Num_Lock

start() {
  "$app" >>"$log" 2>&1 &
  pid=$!
  local prompt
  prompt=$(wait_window 选择操作方式 "$pid") ||
    fail "no prompt; windows: $(for w in $(win_search --onlyvisible --name .); do printf '[%s] ' "$(win_name "$w")"; done); program: $(kill -0 "$pid" 2>/dev/null && echo running || echo ended); log: $(grep -v '^ \|^$' "$log" | tail -n 5)"
  win_activate "$prompt"
  xdotool key Return
  main=$(wait_window Ruvaro "$pid") || fail "no main window"
  win_activate "$main"
}
stop() {
  active_is_main() { xdotool windowactivate "$main" 2>/dev/null; sleep 0.1; [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
  until_ok active_is_main || fail "the main window could not be activated"
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after Alt+F4"
  local rc=0
  wait "$pid" || rc=$?
  check "exit code after Alt+F4" 0 "$rc"
}

case "$phase" in
first)
  start
  touch "$sync/first-up"
  # Fast mode: 12345 -> 123.45, then 5 -> 0.05: 123.50
  xdotool key KP_1 KP_2 KP_3 KP_4 KP_5 KP_Enter KP_5 KP_Enter
  until_ok test "$(rows)" = 2 || fail "steps not on the tape"
  check "result on the tape" "123.5" "$(last_re)"

  # F opens the viewer: the module from the private library folder, the
  # page process with its sandbox.
  xdotool key f
  viewer=$(wait_window '查  找' "$pid") ||
    fail "F did not open the viewer: $(tail -n 5 "$log")"
  grep -q '/ruvaro/libruvaro_viewer.so' "/proc/$pid/maps" || fail "viewer module not from the private library folder"
  # The page processes come from Chromium's zygote; with the sandbox off
  # they would carry --no-sandbox.
  zygote_up() { pgrep -u "$(id -u)" -f 'QtWebEngineProcess --type=zygote' >/dev/null; }
  if ! until_ok zygote_up; then
    if grep -qiE 'No usable sandbox|sandbox_linux|namespace' "$log"; then
      fail "Chromium's sandbox could not start for a normal user; the program said: $(grep -iE 'No usable sandbox|sandbox_linux|namespace' "$log" | head -n 5)"
    fi
    fail "no page process started: $(tail -n 20 "$log")"
  fi
  for r in $(pgrep -u "$(id -u)" -f 'QtWebEngineProcess'); do
    tr '\0' ' ' <"/proc/$r/cmdline" | grep -q -- '--no-sandbox' && fail "a page process runs without its sandbox"
  done

  # The viewer's buttons, placed by the template (8 x 16 pixel base units).
  click_button() { # click_button X-DLU Y-DLU W-DLU H-DLU
    local x=$(( ($1 * 8 + 2) / 4 + ($3 * 8 + 2) / 8 )) y=$(( ($2 * 16 + 4) / 8 + ($4 * 16 + 4) / 16 ))
    xdotool mousemove --window "$viewer" "$x" "$y" click 1
  }
  red_pixels() { # red text on the shown page (the final result is red)
    # ImageMagick's own tools by their Debian paths: a `convert` of another
    # kind may stand earlier on the PATH.
    /usr/bin/import -window "$viewer" "$HOME/viewer.png" 2>/dev/null
    /usr/bin/convert "$HOME/viewer.png" -fx '(r>0.7 && g<0.35 && b<0.35) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
  }
  check "red pixels on the blank start page" 0 "$(red_pixels)"
  win_activate "$viewer"
  click_button 5 160 20 12
  sleep 0.3
  xdotool key End Return
  sleep 0.3
  click_button 37 180 25 14
  page_shown() { [ "$(red_pixels)" -gt 30 ]; }
  until_ok page_shown || fail "the sorted page did not render (no red final result on the screen)"
  echo "ok ($USER): the sorted page rendered"
  # The page was drawn by a renderer under the sandbox's system-call filter.
  sandboxed=0
  for r in $(pgrep -u "$(id -u)" -f 'QtWebEngineProcess'); do
    grep -q '^Seccomp:[[:space:]]*2' "/proc/$r/status" 2>/dev/null && sandboxed=$((sandboxed + 1))
  done
  [ "$sandboxed" -gt 0 ] || fail "no page process runs under the sandbox's system-call filter"
  echo "ok ($USER): $sandboxed page processes run in the sandbox"

  # Export into the user's home through the real save dialog, read back.
  out="$HOME/tape.csv"
  click_button 130 180 37 14
  dialog=$(wait_window 另存为 "$pid") || fail "no save dialog"
  win_activate "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$out"
  xdotool key Return
  until_ok test -s "$out" || fail "the export wrote no file"
  sleep 0.5
  expected=$(printf '序号,操作,数据,每一步结果\r\n1,+,"123.45","123.45"\r\n2,+,"0.05","123.5"\r\n,,最终结果:,"123.5",')
  check "exported file" "$expected" "$(iconv -f GBK -t UTF-8 "$out")"

  # The help menu item (帮助 → 使用说明, the bar's fourth menu) hands the
  # installed help page to the desktop.
  win_activate "$main"
  xdotool mousemove --window "$main" 195 10 click 1
  sleep 0.5
  xdotool key Down Return
  until_ok test -s "$HOME/xdg-open.log" || fail "the help item opened nothing"
  check "help page opened" "file:///usr/share/ruvaro/help.html" "$(head -n1 "$HOME/xdg-open.log")"

  # The second user runs now, while this copy is open.
  until_ok test -e "$sync/second-done" || until_ok test -e "$sync/second-done" ||
    fail "the second user's session did not finish"
  kill -0 "$pid" || fail "the program ended while the second user ran"
  stop
  ;;
second)
  until_ok test -e "$sync/first-up" || fail "the first user's program did not start"
  start
  xdotool key KP_7 KP_0 KP_0 KP_Enter
  until_ok test "$(rows)" = 1 || fail "the step is not on this user's tape"
  [[ "$(last_re)" =~ ^7(\.0*)?$ ]] || fail "this user's result: expected 7, got [$(last_re)]"
  echo "ok ($USER): this user's own tape"
  stop
  touch "$sync/second-done"
  ;;
again)
  start
  xdotool key KP_1 KP_0 KP_0 KP_Enter
  until_ok test "$(rows)" = 3 || fail "the step after reinstalling is not on the tape"
  check "result computed from the restored one" "124.5" "$(last_re)"
  stop
  ;;
*) fail "unknown phase" ;;
esac
echo "phase $phase passed for $USER"
