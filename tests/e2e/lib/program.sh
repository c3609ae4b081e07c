# Running the built program from end-to-end scripts (sourced; bash; after
# windows.sh). The caller sets pid when it starts the program.
#
#   fail MESSAGE            prints it and ends the script with 1
#   check NAME EXPECTED ACTUAL
#   until_ok COMMAND...     waits until the command succeeds (about 30 s at most)
#   numlock_on              true while the keyboard's Num Lock is on
#   set_numlock on|off      locks Num Lock through XKB, as another program
#                           would: no key event reaches any window
#   numlock_key_on          presses Num Lock when it is off; fails when it stays off
#   program_copy PROGRAM WORK [FILE...]
#                           copies the program, its help.html and the named
#                           files of its folder into WORK, gives the session its
#                           own runtime folder there (the single-instance lock)
#                           and sets app to the copy
#   program_start PROGRAM KEY-AT-PROMPT [LOG]
#                           starts it, answers the keep/clear prompt with the
#                           key, waits for the main window; sets pid and main
#   program_stop            Alt+F4, then checks that the program ended with 0
#   program_ends            waits (about 20 s at most) for the program to end
#                           after Alt+F4; fails when it goes on
#   box_text WINDOW Y X-FROM X-TO
#                           the text of a box, selected by a drag across it
#                           and read from the primary selection (xclip)
#   dlu_click WINDOW X Y W H
#                           clicks the middle of a control the viewer's template
#                           places in dialog units (宋体 12 pt: 8 x 16 pixel
#                           base units)
#   viewer_all_kinds WINDOW the viewer's kind list to "全" (its last item)
#   tape_rows DB            "ID op fdata|mdata|re" of each step, space-separated

fail() { echo "FAIL: $*" >&2; exit 1; }
check() {
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
  echo "ok: $1"
}
until_ok() { for _ in $(seq 1 300); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
numlock_on() { xset q | grep -q 'Num Lock: *on'; }
set_numlock() {
  python3 - "$1" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
if not d:
    sys.exit("no display")
mod2 = 0x10  # Num Lock's modifier on the usual keymaps
use_core_kbd = 0x100
x.XkbLockModifiers(d, ctypes.c_uint(use_core_kbd), ctypes.c_uint(mod2),
                   ctypes.c_uint(mod2 if sys.argv[1] == "on" else 0))
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
  if [ "$1" = on ]; then until_ok numlock_on; else until_ok eval '! numlock_on'; fi
}
numlock_key_on() {
  numlock_on || xdotool key Num_Lock
  numlock_on || fail "Num Lock would not switch on"
}
program_copy() {
  local bindir f
  bindir=$(dirname "$1")
  cp "$1" "$bindir/help.html" "$2/"
  for f in "${@:3}"; do cp "$bindir/$f" "$2/"; done
  export XDG_RUNTIME_DIR="$2/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  app="$2/$(basename "$1")"
}
program_start() {
  "$1" 2>>"${3:-/dev/null}" &
  pid=$!
  local prompt
  prompt=$(win_wait --pid "$pid" '^选择操作方式$') || fail "no prompt"
  win_activate "$prompt"
  xdotool key "$2"
  main=$(win_wait --pid "$pid" '^Ruvaro$') || fail "no main window"
  win_activate "$main"
}
program_stop() {
  xdotool key --clearmodifiers alt+F4
  local rc=0
  wait "$pid" || rc=$?
  check "exit code after Alt+F4" 0 "$rc"
}
program_ends() {
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "the program did not end after Alt+F4"; fi
}
tape_rows() {
  sqlite3 "$1" "SELECT ID||oP||fdata||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" 2>/dev/null |
    tr '\n' ' ' | sed 's/ $//'
}
box_text() {
  printf '' | xclip -selection primary
  xdotool mousemove --window "$1" "$3" "$2" mousedown 1 mousemove --window "$1" "$4" "$2" mouseup 1
  xclip -o -selection primary 2>/dev/null || true
}
dlu_click() {
  xdotool mousemove --window "$1" $(( ($2 * 8 + 2) / 4 + ($4 * 8 + 2) / 8 )) \
    $(( ($3 * 16 + 4) / 8 + ($5 * 16 + 4) / 16 )) click 1
}
viewer_all_kinds() {
  win_activate "$1"
  dlu_click "$1" 5 160 20 12
  sleep 0.3
  xdotool key End Return
  sleep 0.3
}
