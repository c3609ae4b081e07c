#!/usr/bin/env bash
# Takes the pictures of every window, with its frame, for the documentation:
# docs/screenshot-prompt.png, -main.png, -about.png and -viewer.png, from the
# real program under the current X display (scripts/with-display.sh).
# Usage: bench/app/screenshots.sh BUILD_BIN_DIR DOCS_DIR
set -euo pipefail
. "$(dirname "$0")/../../tests/e2e/lib/windows.sh"
bin=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bin/MyPelmV1" "$bin/help.html" "$bin/libruvaro_viewer.so" "$work/"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
xset q | grep -q 'Num Lock: *on' || xdotool key Num_Lock

shot() { # shot WINDOW FILE: the window with the window manager's frame
  local w=$1 X Y W H l r t b
  sleep 0.5
  X=$(xwininfo -id "$w" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$w" | awk '/Absolute upper-left Y/ {print $4}')
  W=$(xwininfo -id "$w" | awk '/Width:/ {print $2}')
  H=$(xwininfo -id "$w" | awk '/Height:/ {print $2}')
  read -r l r t b < <(xprop -id "$w" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  import -window root -crop "$((W + l + r))x$((H + t + b))+$((X - l))+$((Y - t))" +repage "$2"
  echo "$2"
}

# A tape as a day's work leaves it: two sums, a corrected step, a voided one
# and a check, so the viewer's picture shows the marks beside its rows.
sqlite3 "$work/MyPelmDb.db" <<'SQL'
PRAGMA journal_mode=WAL;
CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1),fdata REAL,mdata VARCHAR(55),re TEXT);
CREATE TABLE resul(pos INTEGER,resu TEXT);
CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp CHAR(1),newData TEXT);
CREATE TABLE MyBreak(ID INTEGER);
CREATE TABLE MyCheck(ID INTEGER,tm TEXT,st CHAR(1));
CREATE INDEX MyCheck_ID ON MyCheck(ID);
INSERT INTO MyData VALUES(1,'+',1250,'1,250.00','1,250'),(2,'+',380.5,'380.50','1,630.5'),
  (3,'-',42,'42.00','1,588.5'),(5,'+',17.25,'17.25','1,605.75'),(6,'+',800,'800.00','800'),
  (7,'+',75,'75.00','875'),(8,'-',120,'120.00','755'),(9,'*',2,'2','1,510');
INSERT INTO MyFix VALUES(2,'2026-03-02 10:15:00','+','308.50','+','380.50'),
  (4,'2026-03-02 10:16:00','+','99.00','','');
INSERT INTO MyBreak VALUES(6);
INSERT INTO MyCheck VALUES(1,'2026-03-02 11:00:00','Y'),(5,'2026-03-02 11:00:00','K'),
  (6,'2026-03-02 11:00:00','Y'),(7,'2026-03-02 11:00:00','C'),(8,'2026-03-02 11:00:00','Y');
SQL
"$work/MyPelmV1" 2>/dev/null &
pid=$!
p=$(win_wait --pid "$pid" '^选择操作方式$')
win_activate "$p"
shot "$p" "$out/screenshot-prompt.png"
xdotool key Return
m=$(win_wait --pid "$pid" '^Ruvaro$')
win_activate "$m"
xdotool key KP_1 KP_2 KP_3 KP_4 KP_5 KP_Enter c KP_7 KP_5
xdotool mousemove --window "$m" 10 60
shot "$m" "$out/screenshot-main.png"

# The About box: 帮助 (x 176-215 of the menu bar), then its second command, "关于作者".
xdotool mousemove --window "$m" 195 10 click 1
sleep 0.5
xdotool key Down Down Return
a=$(win_wait --pid "$pid" --timeout 5 '^关于 MyPelmV4$' || true)
[ -n "${a:-}" ] || { echo "no About box" >&2; exit 1; }
shot "$a" "$out/screenshot-about.png"
xdotool key Return
sleep 0.3

win_activate "$m"
xdotool key f
v=$(win_wait --pid "$pid" --timeout 30 '^查  找$')
sleep 2
win_activate "$v"
# Enlarged by the user, as a bookkeeper checking a column would.
xdotool windowsize "$v" 520 560
sleep 1
# Kind "全" (the list's last item), then "不排序", clicked where the template
# puts them (宋体 12 pt: 8 x 16 pixel base units), moved down with the bottom
# of the enlarged window.
click_button_bottom() { # click_button_bottom X-DLU Y-DLU W-DLU H-DLU
  local h0=$(( (200 * 16 + 4) / 8 ))
  local hv
  hv=$(xwininfo -id "$v" | awk '/Height:/ {print $2}')
  xdotool mousemove --window "$v" $(( ($1 * 8 + 2) / 4 + ($3 * 8 + 2) / 8 )) \
    $(( ($2 * 16 + 4) / 8 + ($4 * 16 + 4) / 16 + hv - h0 )) click 1
}
click_button_bottom 5 160 20 12
sleep 0.3
xdotool key End Return
sleep 0.3
# 不排序: the whole tape in its order, with its sums.
click_button_bottom 65 180 25 14
sleep 2
shot "$v" "$out/screenshot-viewer.png"
win_activate "$m"
xdotool key --clearmodifiers alt+F4
wait "$pid" || true
