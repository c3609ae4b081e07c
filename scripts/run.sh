#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the calculator and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec build/release/bin/MyPelmV1 "$@"
