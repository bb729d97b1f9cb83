#!/usr/bin/env bash
# Sets up the machine, builds, and exports the built-in sample sequence
# through the stand-in editor to every output: the macOS package (.zip), one
# Windows installer (English) and both raw .scr files, into out/. Then lists
# what it made. Usage: scripts/demo.sh [WxH@NUM/DEN:SECONDS]
# BUILD_DIR chooses the build tree (default: build/), OUT_DIR the output
# folder (default: out/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-1280x720@30000/1001:5}
build=${BUILD_DIR:-$root/build}
out=${OUT_DIR:-$root/out}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

plugin="$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac"
host="$build/tools/exporthost/exporthost"

# A second export to the same name would stop at the existing installer and
# ask about the existing package folder: start from an empty folder.
rm -rf "$out"
mkdir -p "$out"

echo
echo "Exporting the sample sequence ($sample) to $out/Clip.screensaver"
"$host" export --plugin "$plugin" --output "$out/Clip.screensaver" --sample "$sample" \
    --set MAC_OUTPUT_CHBOX=1 --set INS_M_OUT_MODE=0 \
    --set WIN_OUTPUT_CHBOX=1 --set en_US=1 \
    --set WIN_OUTPUT_SCR_CHBOX=1 \
    --set REG_SHELP_CHBOX=0

echo
echo "Made in $out:"
(cd "$out" && find . -mindepth 1 -maxdepth 2 -printf '%10s  %P\n' | sort -k2)
echo
echo "Inside the installer:"
msiinfo export "$out/Clip.msi" File | tail -n +4 | cut -f1,3,4
echo
echo "Inside the macOS package:"
unzip -l "$out/Clip.zip"
