#!/usr/bin/env bash
# The Debian package installed and used as desktop users use it: apt-get
# installs it; root's run keeps its tape out of /usr/bin; two created users
# run the program at the same time, each on a display of their own, with
# Chromium's sandbox on; apt-get remove leaves their tapes, and installing
# again brings the last result back. Run as root on a machine whose packages
# may be changed (CI). Usage: tests/e2e/package/user_session.sh [PACKAGE.deb]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then fail "$1: expected [$2], got [$3]"; fi
  echo "ok: $1"
}
[ "$(id -u)" = 0 ] || fail "run as root: it installs a package and creates users"
deb=${1:-$("$repo/scripts/package.sh")}
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
users=(ruvaro-e2e-a ruvaro-e2e-b)

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || true; done
  for u in "${users[@]}"; do id "$u" >/dev/null 2>&1 && userdel -r -f "$u" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# --- install as a desktop user's machine gets it
(cd "$(dirname "$deb")" && apt-get install -y -qq "./$(basename "$deb")" >/dev/null) || fail "apt-get install failed"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for f in /usr/bin/MyPelmV1 "/usr/lib/$multiarch/ruvaro/libruvaro_viewer.so" \
         "/usr/lib/$multiarch/ruvaro/libruvaro_platform.so" /usr/share/ruvaro/help.html \
         /usr/share/applications/org.ruvaro.Ruvaro.desktop /usr/share/metainfo/org.ruvaro.Ruvaro.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/org.ruvaro.Ruvaro.svg \
         /usr/share/icons/hicolor/48x48/apps/org.ruvaro.Ruvaro.png /usr/share/man/man1/MyPelmV1.1.gz \
         /usr/share/doc/ruvaro/copyright /usr/share/doc/ruvaro/changelog.Debian.gz; do
  [ -f "$f" ] || fail "not installed: $f"
done
echo "ok: installed in the standard places"

# --- root running the installed program: the tape goes to root's data folder
rootdir="$work/root-home"
mkdir -m 700 "$rootdir"
(
  export HOME="$rootdir" XDG_RUNTIME_DIR="$rootdir/run"
  unset XDG_DATA_HOME
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  "$repo/scripts/with-display.sh" bash -c '
    set -e
    . "$0"
    MyPelmV1 >/dev/null 2>&1 & pid=$!
    w=$(win_wait --pid $pid --timeout 30 "^选择操作方式$")
    win_activate "$w"
    xdotool key Return
    win_wait --pid $pid --timeout 30 "^Ruvaro$" >/dev/null
    sleep 0.5
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill $pid 2>/dev/null || true' "$here/../lib/windows.sh"
)
[ -e /usr/bin/MyPelmDb.db ] && { rm -f /usr/bin/MyPelmDb.db*; fail "root's run put a tape into /usr/bin"; }
[ -f "$rootdir/.local/share/ruvaro/MyPelmDb.db" ] || fail "root's tape is not in root's data folder"
echo "ok: root's tape in its data folder, none in /usr/bin"

# --- two users, each with a stub xdg-open that records what it was asked to open
scripts="$work/scripts"
mkdir "$scripts" "$work/sync"
chmod 1777 "$work/sync"
cp "$repo/scripts/with-display.sh" "$here/as_user.sh" "$here/../lib/windows.sh" "$scripts/"
chmod 755 "$scripts" "$scripts"/*
for u in "${users[@]}"; do
  id "$u" >/dev/null 2>&1 && userdel -r -f "$u" 2>/dev/null
  useradd -m -s /bin/bash "$u"
  home=$(getent passwd "$u" | cut -d: -f6)
  install -d -o "$u" -m 755 "$home/stub"
  printf '#!/bin/sh\necho "$@" >> "$HOME/xdg-open.log"\n' >"$home/stub/xdg-open"
  chown "$u" "$home/stub/xdg-open"
  chmod 755 "$home/stub/xdg-open"
  install -d -o "$u" -m 700 "$work/run-$u"
done

as_user() { # as_user USER PHASE: the phase on the user's own display, in its own process group
  local u=$1 home
  home=$(getent passwd "$u" | cut -d: -f6)
  setsid runuser -u "$u" -- env -i HOME="$home" USER="$u" LOGNAME="$u" SHELL=/bin/bash LANG=C.UTF-8 \
    PATH="$home/stub:/usr/local/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$work/run-$u" \
    bash "$scripts/with-display.sh" bash "$scripts/as_user.sh" "$2" "$work/sync"
}

a=${users[0]}
b=${users[1]}
home_a=$(getent passwd "$a" | cut -d: -f6)
home_b=$(getent passwd "$b" | cut -d: -f6)
as_user "$a" first >"$work/a.log" 2>&1 &
pids+=($!)
pa=$!
as_user "$b" second >"$work/b.log" 2>&1 &
pids+=($!)
pb=$!
ra=0; rb=0
wait "$pa" || ra=$?
wait "$pb" || rb=$?
cat "$work/a.log" "$work/b.log"
[ "$ra" = 0 ] || fail "the first user's session failed"
[ "$rb" = 0 ] || fail "the second user's session failed"
[ -e "$work/run-$a/ruvaro-MyPelmV1.lock" ] && [ -e "$work/run-$b/ruvaro-MyPelmV1.lock" ] ||
  fail "each user's lock belongs in that user's runtime folder"
echo "ok: two users at once, each with their own lock and tape"

# --- the tapes: private folders of their users
for h in "$home_a" "$home_b"; do
  check "mode of $h/.local/share/ruvaro" 700 "$(stat -c %a "$h/.local/share/ruvaro")"
done
tape_a="$home_a/.local/share/ruvaro/MyPelmDb.db"
before=$(sha256sum <"$tape_a")

# --- removing the package leaves the user's tape alone
apt-get remove -y -qq ruvaro >/dev/null || fail "apt-get remove failed"
[ -e /usr/bin/MyPelmV1 ] && fail "the program is still there after apt-get remove"
check "tape after apt-get remove" "$before" "$(sha256sum <"$tape_a")"

# --- installing again: the last result comes back
(cd "$(dirname "$deb")" && apt-get install -y -qq "./$(basename "$deb")" >/dev/null) || fail "apt-get install (again) failed"
as_user "$a" again >"$work/a2.log" 2>&1 &
pids+=($!)
ra=0
wait "$!" || ra=$?
cat "$work/a2.log"
[ "$ra" = 0 ] || fail "the session after reinstalling failed"

for h in "$home_a" "$home_b"; do
  check "mode of the tape in $h" 600 "$(stat -c %a "$h/.local/share/ruvaro/MyPelmDb.db")"
done
echo "package user session passed"
