# Finding windows from end-to-end scripts (sourced; bash).
#
# xdotool and the X tools die with an X error (BadWindow, BadMatch) when a
# window goes away while they read it, and a search run while a window is
# being replaced can come back empty. These functions retry on both, and hand
# on only a window that is mapped (viewable) and named.
#
#   win_wait [--pid PID] [--timeout SECONDS] NAME-REGEX
#       waits for a viewable window whose name matches (xdotool's regular
#       expression, as --name takes it) and that stays the newest such window
#       for a moment; prints its id; returns 1 on timeout, or when PID ends.
#   win_list [--pid PID] NAME-REGEX
#       the viewable, named windows whose name matches, oldest first
#   win_search ARGS...   xdotool search ARGS, retried on X errors; prints the ids
#   win_gone [--pid PID] [--timeout SECONDS] NAME-REGEX
#       waits until no viewable window matches
#   win_name ID          the window's name (empty when it is gone)
#   win_prop ID PROPERTY the value part of `xprop -id ID PROPERTY` (empty when gone)
#   win_viewable ID      true while the window is mapped and viewable
#   win_activate ID      activates it and waits for it (never fails)

# win__x OUTVAR COMMAND...: runs an X client; retried (up to 50 times) while it
# reports an X error. Its standard output goes into OUTVAR; the status is the
# client's last one.
win__x() {
  local __var=$1 __err __out __rc=0 __try
  shift
  __err=$(mktemp)
  for __try in $(seq 1 50); do
    __rc=0
    __out=$("$@" 2>"$__err") || __rc=$?
    grep -q 'X Error\|BadWindow\|BadMatch\|BadDrawable' "$__err" || break
    sleep 0.02
  done
  rm -f "$__err"
  printf -v "$__var" '%s' "$__out"
  return "$__rc"
}

win_search() {
  local out
  win__x out xdotool search "$@" || true
  [ -n "$out" ] && printf '%s\n' "$out"
  return 0
}

win_viewable() {
  local info
  win__x info xwininfo -id "$1" || return 1
  grep -q 'Map State: IsViewable' <<<"$info"
}

win_name() {
  local name
  win__x name xdotool getwindowname "$1" || true
  printf '%s\n' "$name"
}

win_prop() {
  local out
  win__x out xprop -id "$1" "$2" || true
  printf '%s\n' "${out#*= }"
}

win_activate() {
  local out
  win__x out xdotool windowactivate --sync "$1" || true
  return 0
}

# win__matching PID REGEX: the viewable, named windows that match. The name
# is matched here again: xdotool's own match is loose in some locales.
win__matching() {
  local w name
  local -a args=(--onlyvisible)
  [ -n "$1" ] && args+=(--pid "$1")
  for w in $(win_search "${args[@]}" --name "$2"); do
    win_viewable "$w" || continue
    name=$(win_name "$w")
    [ -n "$name" ] && [[ $name =~ $2 ]] && printf '%s\n' "$w"
  done
  return 0
}
win__newest() {
  win__matching "$1" "$2" | tail -n1
}

win_list() {
  local pid timeout regex
  win__options "$@"
  win__matching "$pid" "$regex"
}

win__options() { # sets pid, timeout, regex from the arguments
  pid= timeout=20
  while [ $# -gt 1 ]; do
    case $1 in
      --pid) pid=$2; shift 2 ;;
      --timeout) timeout=$2; shift 2 ;;
      *) break ;;
    esac
  done
  regex=$1
}

win_wait() {
  local pid timeout regex w again deadline
  win__options "$@"
  deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    w=$(win__newest "$pid" "$regex")
    if [ -n "$w" ]; then
      # A window seen once can still be replaced while the program settles:
      # the same window twice in a row.
      sleep 0.1
      again=$(win__newest "$pid" "$regex")
      if [ "$again" = "$w" ]; then
        printf '%s\n' "$w"
        return 0
      fi
    else
      sleep 0.05
    fi
  done
  return 1
}

win_gone() {
  local pid timeout regex deadline
  win__options "$@"
  deadline=$((SECONDS + timeout))
  while [ "$SECONDS" -le "$deadline" ]; do
    [ -z "$(win__newest "$pid" "$regex")" ] && return 0
    sleep 0.05
  done
  return 1
}
