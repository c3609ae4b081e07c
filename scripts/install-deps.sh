#!/usr/bin/env bash
# Installs what building, running and testing Ruvaro needs on Debian 12.
# Usage: scripts/install-deps.sh [run|test|bench|package]   (default: test)
set -euo pipefail
what=${1:-test}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

build_pkgs=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libgl-dev libx11-dev
  libsqlite3-dev fonts-noto-cjk fonts-arphic-uming
  qt6-translations-l10n)
# The bell's event sound, loaded at run time (the X bell rings without it).
run_pkgs=(libcanberra0 sound-theme-freedesktop)
# Speech (语音): espeak-ng's Mandarin voice and the sound server's simple API,
# loaded at run time when speech is switched on.
run_pkgs+=(libespeak-ng1 espeak-ng-data libpulse0)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool xclip x11-xserver-utils x11-utils openbox sqlite3 bc python3
  clang clang-format libclang-rt-14-dev valgrind chromium poppler-utils imagemagick
  locales dbus-x11 fcitx5 fcitx5-frontend-qt6 fcitx5-chinese-addons ibus ibus-libpinyin
  libcanberra-pulse pulseaudio pulseaudio-utils
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0)
bench_pkgs=(hyperfine speedcrunch linux-perf)
# Making and checking the Debian package (scripts/package.sh), and running it
# as a created user (util-linux: setpriv, runuser).
package_pkgs=(dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream util-linux passwd)

pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}")
case "$what" in
  run) ;;
  test) pkgs+=("${test_pkgs[@]}" "${package_pkgs[@]}") ;;
  package) pkgs+=("${package_pkgs[@]}") ;;
  bench) pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test|bench|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The end-to-end tests run the program as on a Chinese desktop: in the
# zh_CN.UTF-8 locale, with fcitx5 or ibus on.
if [ "$what" = test ] || [ "$what" = bench ]; then
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    if grep -q '^# *zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
  fi
fi
