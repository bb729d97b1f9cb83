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
#                (its window is made by tests/wine/driver/wintestdriver.exe of
#                a build tree in the checkout, or the one GLARVEX_WINTESTDRIVER
#                names)
#     --prefix   the Wine prefix to use (default:
#                ${XDG_DATA_HOME:-~/.local/share}/glarvex/wine-prefix); it is
#                made on first use. Your own ~/.wine is never touched.
# However it ends (the screen saver done, the window closed, Ctrl-C, SIGTERM,
# SIGHUP), it ends the Wine programs it started; when no Wine program was
# running in the prefix before it began, it stops the prefix's Wine server too.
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
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# Whether a Wine server runs for the prefix: it works in a folder named after
# the prefix's device and inode, and exists while any program of the prefix
# runs (or while it was asked to stay).
server_runs() {
  [ -d "$prefix" ] || return 1
  local id pid cwd
  id=$(stat -L -c '%D %i' "$prefix" | awk '{ printf "server-%s-%x", $1, $2 }')
  for pid in $(pgrep -u "$(id -u)" '^wineserver' || true); do
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
    [ "${cwd##*/}" = "$id" ] && return 0
  done
  return 1
}
# No server before us: every Wine program of the prefix is one this script
# started (or one they started), and the whole prefix is stopped at the end.
# Otherwise programs of yours run in it, and only ours are ended.
own_server=1
server_runs && own_server=0

# Every Wine program is started in the background and waited for, so that a
# signal is handled at once instead of after the program ends (bash runs a
# trap only between commands), and so that its process can be ended here:
# Wine's Windows programs with a window do not end on Ctrl-C.
started=()
half_made=
wine_bg() {
  "$@" &
  started+=($!)
}
finish() {
  local status=$? pid
  trap - EXIT INT TERM HUP
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  if [ "$own_server" = 1 ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  # A few seconds to go; then they are killed.
  for _ in $(seq 50); do
    local left=0
    for pid in "${started[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
    if [ "$own_server" = 1 ] && server_runs; then left=1; fi
    [ "$left" = 0 ] && break
    sleep 0.1
  done
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  if [ "$own_server" = 1 ] && server_runs; then wineserver -k9 >/dev/null 2>&1 || true; fi
  if [ -n "$half_made" ]; then rm -rf -- "$half_made"; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A prefix this run began to make and did not finish (stopped half-way) is
# removed on the way out, so that the next run makes it afresh.
if [ ! -f "$prefix/system.reg" ]; then
  echo "making the Wine prefix $prefix"
  [ -e "$prefix" ] || half_made=$prefix
  mkdir -p "$prefix"
  wine_bg wineboot -i >/dev/null 2>&1
  wait $! || true
  half_made=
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
wine_bg wine msiexec /i "$(winepath -w "$msi")" /qn /l*v "$(winepath -w "$log")" >/dev/null 2>&1
if ! wait $!; then
  echo "msiexec failed; its log: $log" >&2
  exit 1
fi
rm -f "$log"
scr="C:\\windows\\system32\\$product.scr"

case $mode in
  s) echo "playing \"$product\" full screen: press a key to end it"
     wine_bg wine "$scr" /s
     wait $! || true ;;
  c) wine_bg wine "$scr" /c
     wait $! || true ;;
  p) # A plain window of Wine's own hosts the preview: the screen saver
     # draws into a child window of it.
     driver=${GLARVEX_WINTESTDRIVER:-$(ls "$root"/build*/win64/tests/wine/driver/wintestdriver.exe 2>/dev/null | head -1 || true)}
     if [ -z "$driver" ] || [ ! -f "$driver" ]; then
       echo "the preview needs tests/wine/driver/wintestdriver.exe from a build (scripts/build.sh)" >&2
       exit 2
     fi
     rm -f "$prefix/preview-window.txt"
     wine_bg wine "$driver" make-window "Screen saver preview" 86400000 320 240 >"$prefix/preview-window.txt"
     host=$!
     for _ in $(seq 100); do
       handle=$(head -1 "$prefix/preview-window.txt" 2>/dev/null | tr -dc '0-9')
       [ -n "$handle" ] && break
       kill -0 $host 2>/dev/null || break
       sleep 0.1
     done
     if [ -z "${handle:-}" ]; then
       echo "no preview window came up" >&2
       exit 1
     fi
     echo "previewing \"$product\" in window $handle: close the window or press Ctrl-C to end it"
     wine_bg wine "$scr" /p "$handle"
     # The window closed ends the host program; the screen saver is ended
     # with everything else on the way out.
     wait $host || true ;;
esac
