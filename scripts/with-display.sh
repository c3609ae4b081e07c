#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the openbox window manager,
# then takes both down again. Usage: scripts/with-display.sh COMMAND [ARGS...]
# The display takes only clients that hold its cookie (XAUTHORITY, exported
# to the command); its logs go to a private temporary folder, printed when
# the command fails.
set -euo pipefail
private=$(mktemp -d)
auth="$private/Xauthority"
n=${RUVARO_DISPLAY_NUM:-$(( 90 + RANDOM % 400 ))}
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
touch "$auth"
xauth -q -f "$auth" add ":$n" MIT-MAGIC-COOKIE-1 "$(mcookie)"
Xvfb ":$n" -auth "$auth" -screen 0 1280x1024x24 -nolisten tcp +extension XKEYBOARD >"$private/xvfb.log" 2>&1 &
xpid=$!
cleanup() {
  local rc=$?
  [ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null || true
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  if [ "$rc" != 0 ] && [ -s "$private/xvfb.log" ]; then
    echo "--- Xvfb log" >&2; tail -n 20 "$private/xvfb.log" >&2
  fi
  rm -rf "$private"
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n" XAUTHORITY="$auth"
openbox --sm-disable >"$private/openbox.log" 2>&1 &
wmpid=$!
sleep 0.3
# Chromium inside Qt WebEngine will not start as root with its sandbox on.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export QT_QPA_PLATFORM=xcb
"$@"
