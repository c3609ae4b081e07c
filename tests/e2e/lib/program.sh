# Running the built program from end-to-end scripts (sourced; bash; after
# windows.sh). The caller sets pid when it starts the program.
#
#   fail MESSAGE            prints it and ends the script with 1
#   check NAME EXPECTED ACTUAL
#   until_ok COMMAND...     waits until the command succeeds (about 30 s at most)
#   numlock_on              true while the keyboard's Num Lock is on
#   set_numlock on|off      locks Num Lock through XKB, as another program
#                           would: no key event reaches any window
#   program_start PROGRAM KEY-AT-PROMPT [LOG]
#                           starts it, answers the keep/clear prompt with the
#                           key, waits for the main window; sets pid and main
#   box_text WINDOW Y X-FROM X-TO
#                           the text of a box, selected by a drag across it
#                           and read from the primary selection (xclip)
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
tape_rows() {
  sqlite3 "$1" "SELECT ID||oP||fdata||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" 2>/dev/null |
    tr '\n' ' ' | sed 's/ $//'
}
box_text() {
  printf '' | xclip -selection primary
  xdotool mousemove --window "$1" "$3" "$2" mousedown 1 mousemove --window "$1" "$4" "$2" mouseup 1
  xclip -o -selection primary 2>/dev/null || true
}
