#!/usr/bin/env bash
# Takes docs/screenshot-main.png: the main window with its frame after a few
# keys, under the current X display (scripts/with-display.sh).
# Usage: bench/app/screenshot.sh BUILD_BIN_DIR OUTPUT.png
set -euo pipefail
bin=$(cd "$1" && pwd)
out=$2
work=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bin/MyPelmV1" "$bin/help.html" "$work/"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
xset q | grep -q 'Num Lock: *on' || xdotool key Num_Lock
"$work/MyPelmV1" 2>/dev/null &
pid=$!
p=$(xdotool search --sync --onlyvisible --name '^选择操作方式$' | head -n1)
xdotool windowactivate --sync "$p"
xdotool key Return
m=$(xdotool search --sync --onlyvisible --name '^Ruvaro$' | head -n1)
xdotool windowactivate --sync "$m"
xdotool key KP_1 KP_2 KP_3 KP_4 KP_5 KP_Enter c KP_7 KP_5
xdotool mousemove --window "$m" 10 10
sleep 0.5
# xwininfo gives the client's true place under a reparenting window manager.
X=$(xwininfo -id "$m" | awk '/Absolute upper-left X/ {print $4}')
Y=$(xwininfo -id "$m" | awk '/Absolute upper-left Y/ {print $4}')
WIDTH=$(xwininfo -id "$m" | awk '/Width:/ {print $2}')
HEIGHT=$(xwininfo -id "$m" | awk '/Height:/ {print $2}')
read -r l r t b < <(xprop -id "$m" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
"$bin/ruvaro_grab" $((X - l)) $((Y - t)) $((WIDTH + l + r)) $((HEIGHT + t + b)) "$out"
xdotool key --clearmodifiers alt+F4
wait "$pid" || true
