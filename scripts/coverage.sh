#!/usr/bin/env bash
# Line and branch coverage of the program's own sources (src/), from the unit
# tests and the GUI/end-to-end tests under Xvfb. Prints gcovr's summary; the
# HTML report lands in build/coverage/coverage/index.html.
# Usage: scripts/coverage.sh [unit|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
scripts/install-deps.sh test
command -v gcovr >/dev/null || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gcovr; }
cmake --preset coverage >/dev/null
cmake --build build/coverage -j "$(nproc)"
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage -L unit -j "$(nproc)" --output-on-failure || true
if [ "$what" = all ]; then
  scripts/with-display.sh ctest --test-dir build/coverage -L 'gui|e2e' --output-on-failure || true
fi
mkdir -p build/coverage/coverage
gcovr --root . --filter 'src/' build/coverage \
  --exclude-unreachable-branches --exclude-throw-branches \
  --html-details build/coverage/coverage/index.html --print-summary
