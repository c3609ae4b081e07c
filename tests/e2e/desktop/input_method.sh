#!/usr/bin/env bash
# The program on a desktop whose input method is on in its Chinese mode:
# fcitx5 or ibus, started on this test's own session bus, with pinyin active
# for all windows. Keypad steps, the letter commands (z, c, q, f) and letters
# typed into the viewer's filter box act as without an input method, and no
# letter reaches a box. A plain line edit on the same desktop shows that the
# input method really composes letters there.
# Usage: input_method.sh PROGRAM fcitx5|ibus PLAIN-EDIT
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
. "$(dirname "$0")/../lib/windows.sh"
program=$1
framework=$2
plain=$3
bindir=$(dirname "$program")
work=$(mktemp -d)
imlog="$work/im.log"
fail() {
  echo "FAIL ($framework): $*" >&2
  [ -s "$imlog" ] && { echo "--- input method log" >&2; tail -n 20 "$imlog" >&2; }
  exit 1
}
check() { # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
  echo "ok ($framework): $1"
}
until_ok() { for _ in $(seq 1 300); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
cleanup() {
  local rc=$?
  kill "${pid:-0}" "${plainpid:-0}" 2>/dev/null || true
  [ -n "${impid:-}" ] && kill "$impid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  # A service the framework starts on the test's bus (the document portal)
  # may mount a file system of its own in the runtime folder.
  local m
  for m in $(awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/mounts); do
    fusermount3 -u -z "$m" 2>/dev/null || fusermount -u -z "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  rm -rf "$work" 2>/dev/null || true
  exit "$rc"
}
trap cleanup EXIT

cp "$program" "$bindir/help.html" "$bindir/libruvaro_viewer.so" "$work/"
app="$work/MyPelmV1"
db="$work/MyPelmDb.db"
# A home of the test's own: the input method's settings and state live there.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A Chinese desktop's locale (scripts/install-deps.sh makes it).
locale -a | grep -qix 'zh_CN.utf8' || fail "the zh_CN.UTF-8 locale is not installed"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN

# The test's own session bus.
eval "$(dbus-launch --sh-syntax)"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"

case $framework in
  fcitx5)
    mkdir -p "$XDG_CONFIG_HOME/fcitx5/conf"
    cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
PROFILE
    cat >"$XDG_CONFIG_HOME/fcitx5/config" <<'CONFIG'
[Behavior]
ActiveByDefault=True
ShareInputState=All
CONFIG
    fcitx5 --disable=notificationitem,kimpanel,classicui >"$imlog" 2>&1 &
    impid=$!
    until_ok fcitx5-remote >/dev/null 2>&1 || fail "fcitx5 did not come up on the session bus"
    export QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx
    activate() { fcitx5-remote -o; }
    im_state() { echo "$(fcitx5-remote) $(fcitx5-remote -n)"; }
    active_state="2 pinyin"
    ;;
  ibus)
    ibus-daemon --replace --panel=disable --xim --verbose >"$imlog" 2>&1 &
    impid=$!
    ibus_up() { local a; a=$(ibus address 2>/dev/null) && [ -n "$a" ] && [ "$a" != "(null)" ]; }
    until_ok ibus_up || fail "ibus did not come up"
    export QT_IM_MODULE=ibus XMODIFIERS=@im=ibus
    activate() { ibus engine libpinyin; }
    im_state() { ibus engine 2>/dev/null; }
    active_state="libpinyin"
    ;;
  *) fail "unknown framework $framework" ;;
esac
activate >/dev/null 2>&1 || true
im_on() { [ "$(im_state)" = "$active_state" ]; }
until_ok im_on || fail "the pinyin input method would not switch on: $(im_state)"
xset q | grep -q 'Num Lock: *on' || xdotool key Num_Lock

# The input method composes: pinyin typed into a plain line edit comes out
# as Chinese characters. The line edit stays open, and is typed into again at
# the end: the input method was on in its Chinese mode all along.
"$plain" >"$work/plain.out" 2>>"$work/stderr.log" &
plainpid=$!
plainwin=$(win_wait --pid "$plainpid" '^plain line edit$') || fail "no plain line edit"
composes() { # composes N: the line edit got Chinese characters N times
  win_activate "$plainwin"
  if [ "$1" = 1 ]; then activate >/dev/null 2>&1 || true; fi
  check "input method on in Chinese mode in the line edit" "$active_state" "$(im_state)"
  xdotool key --delay 50 z h o n g space
  chinese() { [ "$(LC_ALL=C grep -c $'[\x80-\xff]' "$work/plain.out")" -ge "$1" ]; }
  until_ok chinese "$1" || fail "the input method did not compose in a plain line edit: [$(tr '\n' ' ' <"$work/plain.out")]"
  echo "ok ($framework): the plain line edit holds [$(tail -n1 "$work/plain.out")]"
}
composes 1

# The text of a box, read as any X client reads it: dragged over with the
# mouse, which puts it into the primary selection.
box_text() { # box_text WINDOW Y X-FROM X-TO
  printf '' | xclip -selection primary
  xdotool mousemove --window "$1" "$3" "$2" mousedown 1 mousemove --window "$1" "$4" "$2" mouseup 1
  sleep 0.2
  xclip -o -selection primary 2>/dev/null || true
}
rows() { sqlite3 "$db" "SELECT ID||oP||fdata||'|'||mdata||'|'||re FROM MyData ORDER BY ID;" 2>/dev/null | tr '\n' ' '; }
count() { sqlite3 "$db" 'SELECT count(*) FROM MyData;' 2>/dev/null; }

"$app" 2>>"$work/stderr.log" &
pid=$!
prompt=$(win_wait --pid "$pid" '^选择操作方式$') || fail "no prompt"
win_activate "$prompt"
xdotool key Return
main=$(win_wait --pid "$pid" '^Ruvaro$') || fail "no main window"
win_activate "$main"

# Fast mode: 1234 -> 12.34, 500 -> 5.00. z: normal mode, where 75 is 75.
xdotool key --delay 30 KP_1 KP_2 KP_3 KP_4 KP_Enter KP_5 KP_0 KP_0 KP_Enter
until_ok test "$(count)" = 2 || fail "the keypad steps did not reach the tape"
xdotool key --delay 30 z
xdotool key --delay 30 KP_7 KP_5 KP_Enter
until_ok test "$(count)" = 3 || fail "the step in normal mode did not reach the tape"
# c stores 92.34, q recalls it into the entry box, Enter adds it.
xdotool key --delay 30 c
xdotool key --delay 30 q
check "entry after q" "92.34" "$(box_text "$main" 40 62 330)"
xdotool key --delay 30 KP_Enter
until_ok test "$(count)" = 4 || fail "the recalled value did not reach the tape"
# Other letters go nowhere: the entry box stays empty and the next step is taken.
xdotool key --delay 30 a s d x i KP_1 KP_Enter
until_ok test "$(count)" = 5 || fail "a step after letters was refused"
check "tape rows" "1+12.34|12.34|12.34 2+5.0|5.00|17.34 3+75.0|75|92.34 4+92.34|92.34|184.68 5+1.0|1|185.68 " "$(rows)"
[ -z "$(win_list --pid "$pid" '^MyPelmV1$')" ] || fail "a message box came up"

# r starts a check of the sum (复核) whatever the input method's mode; Esc
# asks before ending it early, and the summary follows.
xdotool key --delay 30 r
win_wait --pid "$pid" --timeout 10 '^Ruvaro — 复核 0 / 5$' >/dev/null || fail "r did not start a check"
xdotool key --delay 30 Escape
box=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "Esc did not ask before ending the check"
win_activate "$box"
xdotool key --clearmodifiers alt+y
win_wait --pid "$pid" --timeout 10 '^Ruvaro$' >/dev/null || fail "the check did not end"
box=$(win_wait --pid "$pid" '^MyPelmV1$') || fail "no summary after the check"
win_activate "$box"
xdotool key Return
win_gone --pid "$pid" --timeout 10 '^MyPelmV1$' || fail "the summary stayed"
win_activate "$main"
echo "ok ($framework): r started a check and Esc ended it"

# f opens the viewer.
xdotool key --delay 30 f
viewer=$(win_wait --pid "$pid" --timeout 60 '^查  找$') || fail "f did not open the viewer"
echo "ok ($framework): f opened the viewer"

# The viewer's filter box (template 30,159 125x14 in 8 x 16 pixel base units).
win_activate "$viewer"
xdotool mousemove --window "$viewer" 185 332 click 1
sleep 0.3
xdotool key --delay 30 z h o n g KP_1 space KP_2 KP_Decimal x KP_5 a n
check "filter box after letters and keypad digits" "12.5" "$(box_text "$viewer" 332 62 305)"
[ -z "$(win_list --pid "$pid" '^MyPelmV1$')" ] || fail "a message box came up in the viewer"

# The correction dialog's box: all steps shown (kind 全, then 降 序), a step
# double-clicked on the page (its table stands in the middle).
click_button() { # click_button X-DLU Y-DLU W-DLU H-DLU
  xdotool mousemove --window "$viewer" $(( ($1 * 8 + 2) / 4 + ($3 * 8 + 2) / 8 )) \
    $(( ($2 * 16 + 4) / 8 + ($4 * 16 + 4) / 16 )) click 1
}
click_button 5 160 20 12
sleep 0.3
xdotool key End Return
sleep 0.3
click_button 37 180 25 14
fix=
for _ in $(seq 1 8); do
  for y in $(seq 20 14 280); do
    xdotool mousemove --window "$viewer" 170 "$y" click --repeat 2 --delay 60 1
    fix=$(win_wait --pid "$pid" --timeout 1 '^修改第 [0-9]+ 步$' || true)
    [ -n "$fix" ] && break 2
  done
done
[ -n "$fix" ] || fail "no correction dialog from a double-click on the page"
win_activate "$fix"
xdotool key BackSpace
# (Space and Z are the dialog's own commands, as in the main window: they
# leave the entry selected, so no Space between the digits here.)
xdotool key --delay 30 z h o n g KP_3 KP_4 x a
# The dialog's box: template 21,18 125x14 (8 x 16 pixel base units).
check "correction box after letters and keypad digits" "34" "$(box_text "$fix" 50 46 285)"
xdotool key Escape
win_gone --pid "$pid" '^修改第 [0-9]+ 步$' || fail "the correction dialog stayed"
check "tape after the cancelled correction" 5 "$(count)"

# The main window takes its letters again: z back to fast mode, 5 is 0.05.
win_activate "$main"
xdotool key --delay 30 z KP_5 KP_Enter
until_ok test "$(count)" = 6 || fail "the step after the viewer did not reach the tape"
check "last row" "6+0.05|0.05|185.73" "$(sqlite3 "$db" "SELECT ID||oP||fdata||'|'||mdata||'|'||re FROM MyData ORDER BY ID DESC LIMIT 1;")"
composes 2
win_activate "$main"
xdotool key --clearmodifiers alt+F4
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Alt+F4"
echo "input method session ($framework) passed"
