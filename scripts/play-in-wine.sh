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
# SIGHUP), it ends the Wine programs it started that still run, and only
# them: programs that others started in the prefix, before or after it, play
# on. The prefix's Wine server and Wine's own helper programs end by
# themselves a few seconds after the last program of the prefix.
# Its exit status is 0 when the screen saver ran and was ended as a user ends
# it, 1 when the installer failed or the screen saver did not start (it ended
# without showing a window, or Wine could not run it), 2 for a wrong call, and
# 130, 143 or 129 after Ctrl-C, SIGTERM or SIGHUP.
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
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
for tool in wine wineboot wineserver msiinfo xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
msi=$(cd "$(dirname "$msi")" && pwd)/$(basename "$msi")

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="

# Whether a Wine server runs for the prefix: it works in a folder named after
# the prefix's device and inode, and exists while any program of the prefix
# runs (and for a few seconds after the last).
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

# Every Wine program is started as a background job of this shell and waited
# for, so that a signal is handled at once instead of after the program ends
# (bash runs a trap only between commands), and so that its process can be
# ended here: Wine's Windows programs with a window do not end on Ctrl-C.
# They are signalled through the shell's job table only ("kill %N"): bash
# skips a job's process once it has reaped it, so a process id that has since
# passed to another program of the user's is never signalled. A job that was
# waited for has left the table.
wine_bg() {
  "$@" &
}
# The job numbers of this shell's jobs that still run.
running_jobs() {
  local listing line
  listing=$(jobs -r)
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)\] ]] && echo "${BASH_REMATCH[1]}"
  done <<<"$listing"
}
signal_own() {
  local job
  for job in $(running_jobs); do kill -"$1" "%$job" 2>/dev/null || true; done
}
# Waits for the background program $1 and answers its exit status (Wine hands
# on the low 8 bits of a Windows exit code).
wait_for() {
  local status=0
  wait "$1" || status=$?
  return "$status"
}

half_made=
finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  signal_own TERM
  # A few seconds to go; then they are killed.
  for _ in $(seq 50); do
    [ -z "$(running_jobs)" ] && break
    sleep 0.1
  done
  signal_own KILL
  if [ -n "$half_made" ]; then
    # Nothing ran in the prefix before this run made it. Its Wine server goes
    # by itself once the programs are gone; the half-made folder is removed
    # only then, as removing it under a running server would leave that
    # server writing into nothing.
    for _ in $(seq 300); do
      server_runs || break
      sleep 0.1
    done
    if server_runs; then
      echo "the half-made Wine prefix $half_made is in use by another program: left as it is" >&2
    else
      rm -rf -- "$half_made"
    fi
  fi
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
  wait_for $! || true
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
installed=0
wait_for $! || installed=$?
case $installed in
  0) ;;
  # 3010, of which Wine hands on the low 8 bits: installed, but a file in use
  # (the screen saver playing in another run) could not be replaced now.
  194) echo "installed; Windows Installer answered 3010: a file of \"$product\" that is in use (it plays elsewhere) is replaced when Windows restarts" ;;
  *) echo "msiexec failed (status $installed); its log: $log" >&2
     exit 1 ;;
esac
rm -f "$log"
scr="C:\\windows\\system32\\$product.scr"

# Whether the background job of process $1 still runs.
runs() {
  local listing
  listing=$(jobs -rp)
  [[ $'\n'$listing$'\n' == *$'\n'$1$'\n'* ]]
}
# Waits until the screen saver (process $1) shows a window of its own (Wine
# marks each X window with its program's process id); fails when it ends
# first, or when the job of process $2, if given, ends first.
await_window() {
  while runs "$1" && { [ -z "${2:-}" ] || runs "$2"; }; do
    xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
# The screen saver (process $1) ended without ever showing a window: the
# engine itself answers 0 whatever happened, so only Wine's own failures give
# a status.
did_not_start() {
  local status=0
  wait_for "$1" || status=$?
  if [ "$status" = 0 ]; then
    echo "\"$product\" did not start: it ended without showing a window" >&2
  else
    echo "\"$product\" did not start: Wine ended it with status $status" >&2
  fi
  exit 1
}
# Full screen and the settings dialog: from the start to the user's end.
play() {
  local status=0
  await_window "$1" || did_not_start "$1"
  wait_for "$1" || status=$?
  if [ "$status" != 0 ]; then
    echo "\"$product\" stopped: Wine ended it with status $status" >&2
    exit 1
  fi
}

case $mode in
  s) echo "playing \"$product\" full screen: press a key to end it"
     wine_bg wine "$scr" /s
     play $! ;;
  c) wine_bg wine "$scr" /c
     play $! ;;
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
       runs $host || break
       sleep 0.1
     done
     if [ -z "${handle:-}" ]; then
       echo "no preview window came up" >&2
       exit 1
     fi
     echo "previewing \"$product\" in window $handle: close the window or press Ctrl-C to end it"
     wine_bg wine "$scr" /p "$handle"
     saver=$!
     if ! await_window $saver $host; then
       # The window closed before the picture came is the user's end.
       runs $host || exit 0
       did_not_start $saver
     fi
     # The window closed ends the host program; the screen saver is ended
     # with everything else on the way out. A preview that ends while its
     # window is open has failed.
     ended=
     status=0
     wait -n -p ended $host $saver || status=$?
     if [ "$ended" = "$saver" ]; then
       echo "\"$product\" stopped: its preview ended with its window open (Wine's status $status)" >&2
       exit 1
     fi ;;
esac
