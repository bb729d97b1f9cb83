#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and non-interactive: a machine that has them all is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libvpx-dev libopus-dev libogg-dev libopusfile-dev libsdl2-dev
  libmsi-dev msitools wixl libglib2.0-dev libgcab-dev gcab
  libzip-dev libgtkmm-4.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  vpx-tools ffmpeg opus-tools cabextract unzip zip genisoimage p7zip-full
  xvfb xauth xdg-utils imagemagick time xdotool
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  mingw-w64-tools libz-mingw-w64-dev nasm dpkg-dev wine wine64
  libwebkitgtk-6.0-dev libgtk-4-media-gstreamer gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
