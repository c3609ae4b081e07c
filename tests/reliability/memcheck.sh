#!/usr/bin/env bash
# Runs test programs under valgrind's memcheck: any invalid read or write, use
# of an uninitialised value, or memory definitely or indirectly lost fails.
# What Qt, fontconfig, Mesa and X leave behind on purpose is suppressed by
# qt-x11.supp; the project's own code is never suppressed.
#   tests/reliability/memcheck.sh PROGRAM [ARGS...]
# GUI programs need a display (scripts/with-display.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=${MEMCHECK_LOG:-$(mktemp)}
[ -n "${MEMCHECK_LOG:-}" ] || trap 'rm -f "$log"' EXIT
rc=0
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --suppressions="$here/qt-x11.supp" --num-callers=30 --log-file="$log" "$@" || rc=$?
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|in use at exit" "$log" || true
if [ "$rc" -ne 0 ]; then
  [ "$rc" -eq 99 ] && awk '/^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched|Source and|[0-9,]+ .*bytes in .* (definitely|indirectly) lost)/{on=1} on{print} /^==[0-9]+== $/{on=0}' "$log" | head -200
  echo "memcheck: $1 failed (exit $rc)"
  exit 1
fi
