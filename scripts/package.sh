#!/usr/bin/env bash
# Builds the Debian package from a build of its own (prefix /usr, Release):
# build/package/ruvaro_<version>-1_amd64.deb, the version from CMakeLists.txt.
# Prints the package's path. Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package >&2
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DRUVARO_TESTS=OFF >&2
cmake --build build/package -j "$(nproc)" >&2
rm -f build/package/ruvaro_*.deb
(cd build/package && cpack -G DEB) >&2
ls "$PWD"/build/package/ruvaro_*_amd64.deb
