#!/usr/bin/env bash
# Installs the Debian packages Sonmara needs to build, run and test; only what is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config qt6-base-dev libgl-dev portaudio19-dev libgtest-dev
  libbenchmark-dev libpulse-dev pulseaudio pulseaudio-utils libasound2-plugins xvfb xdotool imagemagick sox
  libsndfile1-dev liburing-dev x11-utils fonts-urw-base35 fonts-liberation2 clang clang-format clang-tidy libclang-rt-14-dev xauth
  desktop-file-utils appstream lintian man-db librsvg2-bin dpkg-dev file openbox tint2
  dbus-daemon at-spi2-core python3-pyatspi qt6-gtk-platformtheme gnome-themes-extra weston qt6-wayland
  pipewire pipewire-bin pipewire-pulse wireplumber)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
