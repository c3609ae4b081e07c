#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and runs every test: unit tests (plain
# and under ASan/UBSan), GUI and end-to-end tests under Xvfb, the Debian package
# installed and used as created users, and a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
total=0

# counted NAME COMMAND...: runs a ctest command, keeps its output and adds its test count.
counted() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$log/$name.txt"
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  local n
  n=$(grep -oE 'tests failed out of [0-9]+' "$log/$name.txt" | grep -oE '[0-9]+$' | tail -n1 || true)
  total=$((total + ${n:-0}))
}

scripts/install-deps.sh test

cmake --preset ci >/dev/null
# Every C++ source as clang-format writes it (cmake --build build/ci --target format).
cmake --build build/ci --target format-check
cmake --build build/ci -j "$jobs"
counted unit ctest --test-dir build/ci -L unit -j "$jobs" --output-on-failure
if ctest --test-dir build/ci -N -L 'gui|e2e' | grep -q 'Total Tests: [1-9]'; then
  counted display scripts/with-display.sh ctest --test-dir build/ci -L 'gui|e2e' --output-on-failure
fi

# Every benchmark compiles (they are run by hand, not here): none rots unseen.
cmake --preset bench >/dev/null
cmake --build build/bench -j "$jobs" --target benchmarks

# The Debian package: built, checked, then installed and used by created
# users with the browser sandbox on (needs root: it installs and removes the
# package and adds users).
deb=$(scripts/package.sh)
scripts/check-package.sh "$deb"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO tests/e2e/package/user_session.sh "$deb"
total=$((total + 2))

cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  counted asan ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure

# A short fuzz run (about a minute in all): each target on its committed seeds;
# a crash, leak or sanitizer report fails the script.
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
tests/fuzz/run.sh build/fuzz 10
fuzzed=$(ls build/fuzz/bin | grep -c '^fuzz_' || true)

echo "all: $((total + fuzzed)) passed, 0 failed"
