#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and non-interactive: a machine that has them all is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  libvpx-dev libopus-dev libogg-dev libopusfile-dev libsdl2-dev
  libmsi-dev msitools wixl libglib2.0-dev libgcab-dev gcab
  libzip-dev libgtkmm-4.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  vpx-tools ffmpeg opus-tools cabextract unzip zip genisoimage p7zip-full
  xvfb xauth xdg-utils imagemagick time xdotool libx11-dev
  xserver-xorg-core xserver-xorg-video-dummy x11-utils
  llvm libxml2-utils clang
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  mingw-w64-tools libz-mingw-w64-dev nasm dpkg-dev wine wine64
  libwebkitgtk-6.0-dev libgtk-4-media-gstreamer gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-libav fonts-dejavu-core locales
  fuse3 libfuse3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# scripts/windeps.sh builds the Windows libraries from Debian's source
# packages of this release: a deb-src entry beside each deb entry of the
# machine's Debian sources.
if ! apt-get source --print-uris -qq libvpx >/dev/null 2>&1; then
  deb822=/etc/apt/sources.list.d/debian.sources
  if [ -f "$deb822" ]; then
    list=/etc/apt/sources.list.d/debian-src.sources
    entries=$(sed -e 's/^Types:.*/Types: deb-src/' "$deb822")
  else
    list=/etc/apt/sources.list.d/debian-src.list
    entries=$(sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list 2>/dev/null || true)
  fi
  if [ -z "$entries" ]; then
    echo "setup: no Debian apt source found to add source packages beside" >&2
    exit 1
  fi
  if [ ! -f "$list" ]; then
    echo "setup: adding Debian's source packages ($list)"
    printf '%s\n' "$entries" | $SUDO tee "$list" >/dev/null
  fi
  $SUDO apt-get update -qq
fi
