#!/usr/bin/env bash
# The package's checks: the desktop entry, the AppStream data and lintian
# (no errors; warnings are printed). Usage: scripts/check-package.sh PACKAGE.deb
set -euo pipefail
deb=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
echo "--- desktop-file-validate"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
echo "--- appstreamcli validate --no-net"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
echo "--- lintian"
lintian --fail-on error --info "$deb"
echo "package checks passed"
