#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and runs every test:
# unit tests (plain and under ASan/UBSan), then GUI and end-to-end tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh test

cmake --preset ci >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci -L unit -j "$jobs" --output-on-failure
if ctest --test-dir build/ci -N -L 'gui|e2e' | grep -q 'Total Tests: [1-9]'; then
  scripts/with-display.sh ctest --test-dir build/ci -L 'gui|e2e' --output-on-failure
fi

cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure

# A short fuzz run (about a minute in all): each target on its committed seeds;
# a crash, leak or sanitizer report fails the script.
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
tests/fuzz/run.sh build/fuzz 10
