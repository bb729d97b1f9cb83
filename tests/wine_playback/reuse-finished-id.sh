#!/usr/bin/env bash
# Runs as the first process of a process-id namespace of its own (unshare
# --pid --fork --mount-proc), where the id the next process gets can be set.
# Starts the command given (scripts/play-in-wine.sh, which prints on through
# this script's output), notes the id of its installer (msiexec), and once
# the installer has finished and the screen saver's window shows, starts a
# `sleep` under that very id and ends the command with SIGTERM. Says on lines
# of their own:
#   reuse: installer: ID        reuse: taken: ID
#   reuse: script status: N     reuse: taker: running|ended
# and ends with 3 when the scene could not be set.
set -u
"$@" &
script=$!
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
give_up() { echo "reuse: failed: $1"; kill -TERM "$script" 2>/dev/null; wait "$script"; exit 3; }
# The id of the script's child whose command line matches PATTERN (the last
# one, if several), or nothing.
child_matching() {
  local child found=
  for child in $(pgrep -P "$script"); do
    if tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -q "$1"; then found=$child; fi
  done
  echo "$found"
}

installer=
while [ -z "$installer" ]; do
  alive "$script" || give_up "the script ended before its installer ran"
  installer=$(child_matching 'msiexec.* /i ')
  sleep 0.01
done
echo "reuse: installer: $installer"

# Playing: the installer has gone, the screen saver (the script's child that
# runs the .scr) shows its window.
engine=
until [ -n "$engine" ] && xdotool search --onlyvisible --pid "$engine" >/dev/null 2>&1; do
  alive "$script" || give_up "the script ended before the screen saver showed"
  [ -n "$engine" ] || engine=$(child_matching '\.scr /s')
  sleep 0.2
done
[ -e "/proc/$installer" ] && give_up "the installer $installer still exists"

# The next id is the installer's; another process may take it first (it is
# free again once that one ends).
taker=
for _ in $(seq 50); do
  echo $((installer - 1)) >/proc/sys/kernel/ns_last_pid
  sleep 100000 &
  taker=$!
  [ "$taker" = "$installer" ] && break
  kill "$taker"
  wait "$taker" 2>/dev/null
  taker=
  sleep 0.1
done
[ -n "$taker" ] || give_up "the id $installer could not be taken"
echo "reuse: taken: $taker"

kill -TERM "$script"
status=0
wait "$script" || status=$?
echo "reuse: script status: $status"
if alive "$taker"; then echo "reuse: taker: running"; else echo "reuse: taker: ended"; fi
kill "$taker" 2>/dev/null
wait "$taker" 2>/dev/null
exit 0
