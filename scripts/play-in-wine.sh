#!/usr/bin/env bash
# Installs an exported Windows installer (.msi) into a Wine prefix of its own
# and starts the installed screen saver, so an export can be seen playing on
# this machine.
#   scripts/play-in-wine.sh [--prefix DIR] [--mode s|c|p] INSTALLER.msi
#     --mode s   full screen on every display (the default); any key, a click
#                or the seventh mouse motion ends it
#     --mode c   the screen saver's settings dialog
#     --mode p   the preview inside a window of its own (close the window, or
#                press Ctrl-C here, to end it)
#     --prefix   the Wine prefix to use (default:
#                ${XDG_DATA_HOME:-~/.local/share}/glarvex/wine-prefix); it is
#                made on first use. Your own ~/.wine is never touched.
# Needs an X display ($DISPLAY) to show anything; without one, run it under
# xvfb-run and take screenshots with `import -window root`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

prefix=${XDG_DATA_HOME:-$HOME/.local/share}/glarvex/wine-prefix
mode=s
msi=
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --mode) mode=${2:?--mode needs s, c or p}; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --) shift; msi=${1:-}; break ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) msi=$1; shift ;;
  esac
done
case $mode in s|c|p) ;; *) echo "--mode must be s, c or p" >&2; exit 2 ;; esac
if [ -z "$msi" ] || [ ! -f "$msi" ]; then
  echo "usage: $0 [--prefix DIR] [--mode s|c|p] INSTALLER.msi" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display: set DISPLAY, or run this under xvfb-run" >&2
  exit 2
fi
for tool in wine wineboot wineserver msiinfo; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
msi=$(cd "$(dirname "$msi")" && pwd)/$(basename "$msi")

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
if [ ! -f "$prefix/system.reg" ]; then
  echo "making the Wine prefix $prefix"
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1
fi

# The product's name is the installed screen saver's name.
# A file that is no installer database gives none (msiinfo fails).
product=$(msiinfo export "$msi" Property 2>/dev/null | awk -F'\t' '$1 == "ProductName" { sub(/\r$/, "", $2); print $2 }') || true
if [ -z "$product" ]; then
  echo "$msi is no installer database with a product name: is it one of the plug-in's installers?" >&2
  exit 1
fi
echo "installing \"$product\" from $msi"
log=$(mktemp --suffix=.log)
if ! wine msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$log")" >/dev/null 2>&1; then
  echo "msiexec failed; its log: $log" >&2
  exit 1
fi
rm -f "$log"
scr="C:\\windows\\system32\\$product.scr"

case $mode in
  s) echo "playing \"$product\" full screen: press a key to end it"
     wine "$scr" /s ;;
  c) wine "$scr" /c ;;
  p) # A plain window of Wine's own hosts the preview: the screen saver
     # draws into a child window of it.
     driver=$(ls "$root"/build*/win64/tests/wine/driver/wintestdriver.exe 2>/dev/null | head -1 || true)
     if [ -z "$driver" ]; then
       echo "the preview needs tests/wine/driver/wintestdriver.exe from a build (scripts/build.sh)" >&2
       exit 2
     fi
     wine "$driver" make-window "Screen saver preview" 86400000 320 240 >"$prefix/preview-window.txt" &
     host=$!
     trap 'kill $host 2>/dev/null || true' EXIT
     for _ in $(seq 100); do
       handle=$(head -1 "$prefix/preview-window.txt" 2>/dev/null | tr -dc '0-9')
       [ -n "$handle" ] && break
       sleep 0.1
     done
     if [ -z "${handle:-}" ]; then
       echo "no preview window came up" >&2
       exit 1
     fi
     echo "previewing \"$product\" in window $handle: close the window or press Ctrl-C to end it"
     wine "$scr" /p "$handle" &
     preview=$!
     wait $host || true
     kill $preview 2>/dev/null || true
     wait $preview 2>/dev/null || true ;;
esac
