#!/usr/bin/env bash
# How long the Windows engine (engine.exe, 64-bit, under Wine on Xvfb) takes
# to end after the key that stops a screen saver, and its peak memory.
# Three files, each played full screen ("/s") RUNS times:
#   720p:         a 10 s clip exported by the plug-in (1280x720, 30 frames a
#                 second, a moving picture and a tone), at the settings the
#                 plug-in writes (2048 samples, 32 sound buffers, 3 texture
#                 sets);
#   claim:        the same clip with its first key frame claiming 8192x8192
#                 (nothing ever decodes at that size: the screen stays black),
#                 at the plug-in's settings;
#   claim, top:   the same file with every number of the settings file at the
#                 top of its range (16384 samples, 256 buffers, 16 sets).
# A key (xdotool) comes KEY_AT seconds after the start, once the screen
# saver shows its window; the figure is the time from just before the key
# is sent to the end of the engine's Linux process (the Wine loader process
# the program runs in, which Wine ends only after ExitProcess has run), and
# the process's peak resident memory (VmHWM, read every 50 ms). Medians of
# RUNS runs are printed, with each run. Sound goes to SDL's disk driver (a
# file), which paces the device as a sound card would. With OTHER_ENGINE
# (another build's engine.exe, for instance one from before a change) both
# engines run, one after the other in each round, so that both meet the same
# machine. The Wine prefix is made afresh in a temporary folder (half a
# minute); Xvfb runs no window manager, as in the tests; MANAGED=N sets
# Wine's "Managed" X11 option to N as the tests do.
# Usage: bench/playback/wine_stop.sh [BUILD_DIR] [RUNS] [KEY_AT] [OTHER_ENGINE]
#   (default: build, 5, 8)
# Figures (8-core machine, medians, key to end; peak). With MANAGED=N: 720p
# 0.24 s, 226 MiB; claim 0.17 s, 139 MiB; claim, top 1.09 s, 154 MiB.
# Without it: 2.25, 2.18 and 2.98 s, as Wine's X11 driver waits two seconds
# for a window manager (Xvfb has none) to confirm the destroyed full-screen
# window. Most of what is left at the top of the ranges is SDL closing the
# sound device: its mixing thread sleeps for two buffers (2 x 16384 samples,
# 683 ms) after the stop, for the sound to drain.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
key_at=${3:-8}
other=${4:-}
[ -n "$other" ] && other=$(realpath "$other")

if [ -z "${WINE_STOP_IN_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run (scripts/setup.sh installs it)" >&2; exit 2; }
  exec env WINE_STOP_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs" "$key_at" "$other"
fi

cmake --build "$build" --target exporthost ScreenSaverMac -j3 >/dev/null
cmake --build "$build/win64" --target engine -j3 >/dev/null
engine=$build/win64/Screensaver/Screensaver/engine.exe
sdl=$build/win64/SDL2.dll
[[ -f $engine && -f $sdl ]] || { echo "build the Windows engine first ($build/win64)" >&2; exit 2; }
for tool in wine wineboot wineserver xdotool ffmpeg unzip; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=" LC_ALL=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== making the files and the Wine prefix"
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 10 -pix_fmt yuv420p "$work/clip.y4m"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" -ac 2 "$work/tone.wav"
DISPLAY='' WAYLAND_DISPLAY='' "$build/tools/exporthost/exporthost" export \
  --plugin "$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac" \
  --output "$work/Clip.screensaver" --video "$work/clip.y4m" --audio "$work/tone.wav" </dev/null >/dev/null 2>&1
unzip -p "$work/Clip.zip" Clip/.secretData/Clip/videoFile >"$work/720p.ivf"
unzip -p "$work/Clip.zip" Clip/.secretData/Clip/audioFile >"$work/clip.opus"
# The first frame's data begins after the file header (32 bytes) and its
# frame header (12); a key frame's picture size is in its bytes 6 to 9.
cp "$work/720p.ivf" "$work/claim.ivf"
printf '\000\040\000\040' | dd of="$work/claim.ivf" bs=1 seek=$((44 + 6)) conv=notrunc status=none
# The settings file the plug-in writes (2048 samples, 32 buffers, 3 texture
# sets, stretch, sound and picture on), and the same with the three numbers
# at the top of their ranges after it (a later element overrides).
printf '\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20\x40\xA8\x81\x01\x40\xA9\x81\x01\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01' >"$work/plugin.settings"
{
  cat "$work/plugin.settings"
  printf '\x40\xA6\x88\x00\x00\x00\x00\x00\x00\x40\x00'
  printf '\x40\xA7\x88\x00\x00\x00\x00\x00\x00\x01\x00'
  printf '\x40\xAB\x88\x00\x00\x00\x00\x00\x00\x00\x10'
} >"$work/top.settings"

# The server stays up between runs, as on a desktop where other programs run.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
[ "${MANAGED:-}" != N ] || wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
folder=$WINEPREFIX/drive_c/Bench
mkdir -p "$folder"
cp "$sdl" "$folder/SDL2.dll"
cp "$work/clip.opus" "$folder/audioFile"
for value in settingsFilePath:settings videoFilePath:videoFile audioFilePath:audioFile aboutFilePath:settings; do
  wine reg add 'HKLM\Software\Pondwick\Kestrelplay\Bench' /v "${value%%:*}" /t REG_SZ /d "C:\\Bench\\${value#*:}" \
    /f /reg:32 >/dev/null 2>&1
done

# One run of ENGINE on VIDEO with SETTINGS; prints "seconds-to-end peak-MiB".
play() { # ENGINE VIDEO SETTINGS
  cp "$1" "$folder/Bench.scr"
  cp "$2" "$folder/videoFile"
  cp "$3" "$folder/settings"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='C:\Bench\sound.raw' wine 'C:\Bench\Bench.scr' /s >/dev/null 2>&1 &
  local pid=$! peak=0 kb key end
  local until=$(($(date +%s%N) + key_at * 1000000000))
  while [ "$(date +%s%N)" -lt "$until" ]; do
    kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$kb" ] && peak=$kb
    sleep 0.05
  done
  # A key sent before the screen saver's window shows goes nowhere: on a busy
  # machine the run may take longer than KEY_AT to show it.
  for _ in $(seq 1200); do
    xdotool search --onlyvisible --classname '^Bench\.scr$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  key=$(date +%s%N)
  xdotool key a
  # The memory is read on until the process ends, in the background, so
  # that `wait` sees the end at once.
  (
    while kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && [ -n "$kb" ]; do
      echo "$kb" >"$work/peak"
      sleep 0.05
    done
  ) &
  local watcher=$!
  echo "$peak" >"$work/peak"
  wait "$pid" || true
  end=$(date +%s%N)
  wait "$watcher" || true
  peak=$(cat "$work/peak")
  awk -v d=$((end - key)) -v p="$peak" 'BEGIN { printf "%.3f %.1f\n", d / 1e9, p / 1024 }'
}

engines=("$engine")
[ -n "$other" ] && engines+=("$other")
declare -A ends peaks
cases=("720p:$work/720p.ivf:$work/plugin.settings" "claim:$work/claim.ivf:$work/plugin.settings"
  "claim-top:$work/claim.ivf:$work/top.settings")
echo "== $runs runs of each, key at $key_at s"
for round in $(seq "$runs"); do
  for i in "${!engines[@]}"; do
    for c in "${cases[@]}"; do
      IFS=: read -r name video settings <<<"$c"
      read -r seconds mib < <(play "${engines[$i]}" "$video" "$settings")
      echo "round $round engine $i $name: ${seconds} s to end, peak ${mib} MiB"
      ends[$i:$name]+=" $seconds"
      peaks[$i:$name]+=" $mib"
    done
  done
done
echo "== medians (key to the end of the process; peak resident memory)"
for i in "${!engines[@]}"; do
  label=${engines[$i]}
  for c in "${cases[@]}"; do
    name=${c%%:*}
    # shellcheck disable=SC2086
    printf '%-10s %6.3f s  %7.1f MiB  (%s)  %s\n' "$name" "$(printf '%s\n' ${ends[$i:$name]} | median)" \
      "$(printf '%s\n' ${peaks[$i:$name]} | median)" "${ends[$i:$name]# }" "$label"
  done
done
