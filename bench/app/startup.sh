#!/usr/bin/env bash
# Whole-program start-up under the current X display (scripts/with-display.sh):
#   exec -> keep/clear prompt mapped; Enter -> main window mapped; RSS with the
#   main window up; Qt WebEngine absent from the process; and SpeedCrunch's
#   exec -> window mapped in the same run, for comparison.
# Usage: bench/app/startup.sh BUILD_BIN_DIR [ROUNDS] [PROGRAM]
#   PROGRAM: an installed program (e.g. /usr/bin/MyPelmV1), run where it is
#   with a private home for its tape; without it, the build's program runs
#   from a folder of its own. The map watcher comes from BUILD_BIN_DIR.
set -euo pipefail
bin=$(cd "$1" && pwd)
rounds=${2:-10}
watch="$bin/ruvaro_mapwatch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then
  program=$3
  export HOME="$work/home0"
  mkdir -p "$HOME"
  unset XDG_DATA_HOME
else
  cp "$bin/MyPelmV1" "$bin/help.html" "$work/"
  program="$work/MyPelmV1"
fi
echo "program: $program"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

prompt_ms=(); main_ms=(); key_ms=(); rss_kb=(); sc_ms=()
for i in $(seq 1 "$rounds"); do
  # The calculator: prompt, then Enter to the main window.
  read -r t pid < <("$watch" '选择操作方式' 10000 -- "$program")
  prompt_ms+=("$t")
  read -r t _ < <("$watch" 'Ruvaro' 10000 -- xdotool key Return)
  main_ms+=("$t")
  sleep 0.3
  rss_kb+=("$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")")
  if grep -q libQt6WebEngine "/proc/$pid/maps"; then echo "Qt WebEngine is loaded at start" >&2; exit 1; fi
  xdotool key --clearmodifiers alt+F4
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  # What xdotool itself costs before the key reaches the server.
  s=$(date +%s%N); xdotool key shift; e=$(date +%s%N)
  key_ms+=("$(( (e - s) / 100000 ))e-1")
  # SpeedCrunch with a fresh settings folder each time.
  export HOME="$work/home$i"
  mkdir -p "$HOME"
  read -r t scpid < <("$watch" 'SpeedCrunch' 20000 -- speedcrunch)
  sc_ms+=("$t")
  sleep 0.3
  kill "$scpid" 2>/dev/null || true
  while kill -0 "$scpid" 2>/dev/null; do sleep 0.05; done
done

p=$(printf '%s\n' "${prompt_ms[@]}" | median)
m=$(printf '%s\n' "${main_ms[@]}" | median)
k=$(printf '%s\n' "${key_ms[@]}" | awk '{print $1+0}' | median)
r=$(printf '%s\n' "${rss_kb[@]}" | median)
s=$(printf '%s\n' "${sc_ms[@]}" | median)
echo "rounds: $rounds (medians)"
echo "exec -> prompt mapped:            ${p} ms   (all: ${prompt_ms[*]})"
echo "Enter -> main window mapped:      ${m} ms   (all: ${main_ms[*]}; includes xdotool's own start, about ${k} ms)"
echo "SpeedCrunch exec -> window:       ${s} ms   (all: ${sc_ms[*]})"
echo "RSS with the main window up:      $((r / 1024)) MB ($r kB)"
awk -v p="$p" -v m="$m" -v s="$s" 'BEGIN { printf "ratios to SpeedCrunch: prompt %.2f, main window %.2f\n", p / s, m / s }'
# The same ratios taken round by round (each pair ran back to back), then the median.
pr=$(for i in "${!prompt_ms[@]}"; do awk -v a="${prompt_ms[$i]}" -v b="${sc_ms[$i]}" 'BEGIN {print a / b}'; done | median)
mr=$(for i in "${!main_ms[@]}"; do awk -v a="${main_ms[$i]}" -v b="${sc_ms[$i]}" 'BEGIN {print a / b}'; done | median)
printf 'paired ratios (median of rounds): prompt %.2f, main window %.2f\n' "$pr" "$mr"
echo "Qt WebEngine not loaded at start: yes"
