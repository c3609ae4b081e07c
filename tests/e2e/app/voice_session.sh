#!/usr/bin/env bash
# 语音 with the real program, typed at with xdotool and heard at a private
# PulseAudio server's null sink (its monitor recorded with parec): the checks
# kept in ruvaro.conf from an earlier run, a key's word, the result after
# Enter, 朗读纸带 over a three-step sum and its total, 大写金额 on the
# clipboard, silence with both checks off, and the names a screen reader reads
# through AT-SPI. Runs on a session bus of its own (dbus-run-session).
# Needs an X display with a window manager (scripts/with-display.sh).
set -euo pipefail
if [ -z "${RUVARO_VOICE_BUS:-}" ]; then
  export RUVARO_VOICE_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
here=$(dirname "$0")
. "$here/../lib/windows.sh"
. "$here/../lib/program.sh"
for tool in pulseaudio parec /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
ls -d /usr/lib/*/espeak-ng-data/lang/sit >/dev/null 2>&1 ||
  { echo "skipped: espeak-ng's Mandarin voice is not installed"; exit 0; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi"; exit 0; }
work=$(mktemp -d)
trap 'kill "${pid:-0}" "${rec:-0}" "${pa:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
program_copy "$1" "$work"
export RUVARO_DATA_DIR="$work"
export XDG_CONFIG_HOME="$work/config"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
db="$work/MyPelmDb.db"

# The sound server and the recording of its sink (22050 Hz, mono, 16 bits).
HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load=module-null-sink \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  >"$work/pulse.log" 2>&1 &
pa=$!
until_ok test -S "$work/native" || { echo "skipped: pulseaudio cannot run here"; exit 0; }
export PULSE_SERVER="unix:$work/native"
parec -d null.monitor --raw --format=s16le --rate=22050 --channels=1 --latency-msec=10 \
  >"$work/sink.raw" &
rec=$!
until_ok test -s "$work/sink.raw"

# at: the recording's length now; loud_since AT: milliseconds with sound since then
at() { stat -c %s "$work/sink.raw"; }
loud_since() {
  /usr/bin/python3 - "$work/sink.raw" "$1" <<'PY'
import array, sys
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) // 2 * 2)
    data = array.array("h", f.read())
piece = 22
print(sum(1 for i in range(0, len(data) - piece + 1, piece)
          if max(abs(s) for s in data[i:i + piece]) > 256))
PY
}
# heard NAME AT MIN: at least MIN ms of sound since AT (waiting for it a while)
heard() {
  local ms=0
  for _ in $(seq 1 40); do
    ms=$(loud_since "$2")
    [ "$ms" -ge "$3" ] && break
    sleep 0.1
  done
  [ "$ms" -ge "$3" ] || fail "$1: $ms ms of sound, expected at least $3"
  echo "ok: $1 ($ms ms of sound)"
}
quiet() {
  sleep 0.8
  local ms
  ms=$(loud_since "$2")
  check "$1: silence (ms of sound)" 0 "$ms"
}
names() { /usr/bin/python3 "$here/voice_names.py" MyPelmV1; }
# The a11y bus first, so that the program finds it at its start.
/usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0)' >/dev/null 2>&1 || true

# --- both checks kept on by an earlier run
mkdir -p "$XDG_CONFIG_HOME/ruvaro"
printf '[voice]\nkeys=true\nresult=true\n' >"$XDG_CONFIG_HOME/ruvaro/ruvaro.conf"
program_start "$app" Return
sleep 1
tree=$(names)
for line in 'text|输入|' 'text|结果|' 'label|存储值|' 'slider|透明度|' 'push button|加|' \
  'menu item|按键发音|checked' 'menu item|结果播报|checked' 'menu item|朗读纸带|' \
  'menu item|大写金额|'; do
  grep -qxF "$line" <<<"$tree" || fail "AT-SPI: no [$line] in the tree:
$tree"
  echo "ok: AT-SPI $line"
done
numlock_key_on
sleep 0.5
t=$(at); xdotool key KP_5; heard "a key's word" "$t" 50
sleep 0.5
t=$(at); xdotool key space; heard "the operator's word" "$t" 50
grep -qxF 'push button|减|' <<<"$(names)" || fail "AT-SPI: the operator button is not 减"
echo "ok: AT-SPI push button|减|"
xdotool key space
sleep 0.5
t=$(at); xdotool key KP_Enter
heard "等于 and the result 0.05 (零点零五)" "$t" 700
xdotool key KP_1 KP_0 KP_0 KP_0 KP_0 KP_Enter KP_2 KP_0 KP_0 KP_0 KP_0 KP_Enter
sleep 2
check "tape before reading" 3 "$(sqlite3 "$db" 'SELECT count(*) FROM MyData')"

# --- 朗读纸带: three steps, then the total; nothing written
xdotool key l
win_wait --pid "$pid" --timeout 10 '^Ruvaro — 朗读 0 / 3$' >/dev/null || fail "no reading caption"
for k in 1 2 3; do
  t=$(at); xdotool key KP_Enter
  win_wait --pid "$pid" --timeout 10 "^Ruvaro — 朗读 $k / 3\$" >/dev/null ||
    fail "caption never read 朗读 $k / 3"
  heard "step $k read" "$t" 500
  sleep 1.5
done
t=$(at); xdotool key KP_Enter
win_wait --pid "$pid" --timeout 10 '^Ruvaro$' >/dev/null || fail "the reading did not end"
heard "the total read" "$t" 500
check "tape after reading" 3 "$(sqlite3 "$db" 'SELECT count(*) FROM MyData')"

# --- 大写金额 of 300.05
printf '' | xclip -selection clipboard -i
xdotool key d
until_ok test -n "$(xclip -o -selection clipboard 2>/dev/null)"
check "大写金额 on the clipboard" "叁佰元零伍分" "$(xclip -o -selection clipboard)"
# The notice line is an alert a screen reader speaks, named by its text.
grep -qxF 'alert|大写金额：叁佰元零伍分（已复制）|' <<<"$(names)" ||
  fail "AT-SPI: the notice line is not an alert with its text:
$(names)"
echo "ok: AT-SPI alert|大写金额：叁佰元零伍分（已复制）|"
program_stop

# --- both checks off: silence, and kept so
sed -i 's/=true/=false/' "$XDG_CONFIG_HOME/ruvaro/ruvaro.conf"
program_start "$app" Return
sleep 1
grep -qxF 'menu item|按键发音|' <<<"$(names)" || fail "按键发音 is checked"
numlock_key_on
t=$(at); xdotool key KP_5 KP_Enter; quiet "keys and Enter with both checks off" "$t"
grep -q libespeak "/proc/$pid/maps" && fail "speech was loaded with both checks off"
echo "ok: nothing of speech loaded"
program_stop
echo "voice session: all ok"
