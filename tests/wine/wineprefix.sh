#!/usr/bin/env bash
# The Wine prefix the `wine` tests share.
#   wineprefix.sh setup <prefix>    a fresh prefix with its wineserver kept up
#   wineprefix.sh cleanup <prefix>  stops every Wine process of the prefix
# Cleanup fails when a process of the prefix outlived `wineserver -k`, so a
# leak shows as a failed test instead of a process left behind.
set -euo pipefail
action=${1:-}
prefix=${2:-}
if [ -z "$prefix" ] || [ "${prefix#/}" = "$prefix" ]; then
  echo "usage: $0 setup|cleanup <absolute prefix path>" >&2
  exit 2
fi
# Only Wine's own commands get the prefix: this script's processes must not
# count as the prefix's.
wine_env=(env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" LC_ALL=C.UTF-8)
log=$(dirname "$prefix")/wineboot.log

# Wine's processes (wineserver and the loader every Windows program runs in)
# whose environment names this prefix. Only Wine's: a shell or CTest that
# happens to have the variable set is none of them.
prefix_processes() {
  local env pid exe
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case ${exe##*/} in
      wine*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' 2>/dev/null < "$env" | grep -qxF "WINEPREFIX=$prefix"; then
      # Zombies are already gone; only their parent still has to reap them.
      [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)" = "Z" ] && continue
      echo "$pid"
    fi
  done
}

stop_prefix() {
  "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true
  # They get a few seconds to go.
  local until=$((SECONDS + 5))
  while [ -n "$(prefix_processes)" ]; do
    [ "$SECONDS" -ge "$until" ] && return 1
    sleep 0.1
  done
  return 0
}

# Only a Wine prefix (or an empty or missing folder) is ever removed: a
# mistyped path must not take anything else with it.
looks_like_prefix() {
  [ ! -e "$prefix" ] && return 0
  [ -d "$prefix" ] || return 1
  [ -z "$(ls -A "$prefix")" ] && return 0
  [ -e "$prefix/dosdevices" ] || [ -e "$prefix/drive_c" ] || [ -e "$prefix/system.reg" ]
}

case $action in
setup)
  if ! looks_like_prefix; then
    echo "$prefix is not a Wine prefix: left as it is" >&2
    exit 1
  fi
  # A prefix from an earlier run (perhaps killed half-way) goes first.
  if [ -d "$prefix" ]; then stop_prefix || true; fi
  rm -rf "$prefix"
  mkdir -p "$prefix"
  # Kept up until cleanup, so each test's programs find the prefix's services
  # running instead of starting and stopping them. Its output goes to the log:
  # an inherited pipe would keep CTest waiting for the server to end.
  "${wine_env[@]}" wineserver -p </dev/null >"$log" 2>&1
  if ! "${wine_env[@]}" wineboot -i </dev/null >>"$log" 2>&1; then
    cat "$log" >&2
    echo "wineboot failed in $prefix" >&2
    exit 1
  fi
  echo "Wine prefix ready: $prefix ($(wine --version 2>/dev/null))"
  ;;
cleanup)
  if ! stop_prefix; then
    left=$(prefix_processes)
    echo "Wine processes left behind in $prefix:" >&2
    for pid in $left; do
      echo "  $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)" >&2
    done
    kill -KILL $left 2>/dev/null || true
    exit 1
  fi
  echo "Wine prefix stopped: $prefix"
  ;;
*)
  echo "usage: $0 setup|cleanup <absolute prefix path>" >&2
  exit 2
  ;;
esac
