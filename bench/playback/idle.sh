#!/usr/bin/env bash
# CPU the whole engine (playback_player, native, under Xvfb, SDL's disk audio
# driver writing to /dev/null) keeps while it plays: user + system clock ticks
# of the process (/proc/PID/stat) over SECONDS seconds of steady playback
# (from 6 s after the start, past the five black frames of a screen saver
# without picture), in % of one core.
#   sound only:  a screen saver exported with --no-video (black frames,
#                sound); goal < 2 %.
#   black:       the same sound with a video file that is missing (black
#                frames in place of the video); goal < 2 %.
#   1080p30:     1920x1080 at 30 frames a second, 4 Mb/s (vpxenc), beside
#   decode:      the decode floor: the CPU the engine's decode path alone
#                needs for 30 frames a second (playback_decode_bench, one
#                thread, user + system time per frame x 30, /usr/bin/time).
# Each figure is the median of RUNS runs. With OTHER_PLAYER (another build's
# playback_player, for instance one from before a change) both players run,
# one after the other in every round, so that both meet the same machine.
# Usage: bench/playback/idle.sh [BUILD_DIR] [RUNS] [SECONDS] [OTHER_PLAYER]
#   (default: build, 3, 15)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
seconds=${3:-15}
other=${4:-}
bench=$build/bench/playback/playback_decode_bench
player=$build/tests/playback/playback_player
exporthost=$build/tools/exporthost/exporthost
plugin=$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac

cmake --build "$build" --target playback_decode_bench playback_player exporthost ScreenSaverMac -j3 >/dev/null
for tool in vpxenc ffmpeg unzip xvfb-run xdotool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== making the files"
DISPLAY= WAYLAND_DISPLAY= "$exporthost" export --plugin "$plugin" --output "$work/Clip.screensaver" \
  --sample '640x360@30:10' </dev/null >/dev/null 2>&1
unzip -p "$work/Clip.zip" Clip/.secretData/Clip/audioFile >"$work/Clip.opus"
# The settings file the plug-in writes (2048 samples, 32 buffers, 3 texture
# sets, stretch), with the video flags set, and cleared as an export with
# --no-video writes them.
settings() { # VIDEO-FLAG-BYTE
  printf "\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20\x40\xA8\x81\\x$1\x40\xA9\x81\\x$1\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01"
}
settings 01 >"$work/Clip.settings"
settings 00 >"$work/Sound.settings"
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t 10 -pix_fmt yuv420p "$work/clean.y4m"
vpxenc --quiet --codec=vp8 --end-usage=cbr --target-bitrate=4000 --good --cpu-used=4 --threads=4 --ivf \
  -o "$work/4mbps.ivf" "$work/clean.y4m"
# The engine reads the rate's two numbers the way the plug-in writes them
# (bytes 16-19 the scale, 20-23 the rate): 30 frames a second in that order.
printf '\001\000\000\000\036\000\000\000' | dd of="$work/4mbps.ivf" bs=1 seek=16 conv=notrunc status=none

# One run of PLAYER on SETTINGS VIDEO AUDIO; prints its CPU share in % of one
# core over $seconds s of steady playback.
play() { # PLAYER SETTINGS VIDEO AUDIO
  cat >"$work/run.sh" <<SCRIPT
#!/usr/bin/env bash
ticks() { awk '{ print \$14 + \$15 }' /proc/\$1/stat; }
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$1" "$2" "$3" "$4" 2>/dev/null &
pid=\$!
sleep 6
t0=\$(ticks \$pid)
sleep $seconds
t1=\$(ticks \$pid)
xdotool key Escape
wait \$pid
awk -v d=\$((t1 - t0)) -v hz=\$(getconf CLK_TCK) 'BEGIN { printf "%.2f\\n", d / hz / $seconds * 100 }'
SCRIPT
  chmod +x "$work/run.sh"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$work/run.sh"
}

report() { # NAME GOAL-TEXT FIGURES...
  local name=$1 goal=$2; shift 2
  printf '%-22s %6.2f %% of one core (runs: %s) %s\n' "$name" "$(printf '%s\n' "$@" | median)" "$*" "$goal"
}

echo "== whole engine, $runs runs of $seconds s each"
players=("$player")
[ -n "$other" ] && players+=("$other")
declare -A figures
for _ in $(seq "$runs"); do
  for i in "${!players[@]}"; do
    figures[sound$i]+=" $(play "${players[$i]}" "$work/Sound.settings" "$work/none.ivf" "$work/Clip.opus")"
    figures[black$i]+=" $(play "${players[$i]}" "$work/Clip.settings" "$work/none.ivf" "$work/Clip.opus")"
    figures[full$i]+=" $(play "${players[$i]}" "$work/Clip.settings" "$work/4mbps.ivf" "$work/Clip.opus")"
  done
done
for i in "${!players[@]}"; do
  label=; [ "$i" = 1 ] && label=" (other)"
  report "sound only$label" "(goal < 2 %)" ${figures[sound$i]}
  report "black$label" "(goal < 2 %)" ${figures[black$i]}
  report "1080p30$label" "" ${figures[full$i]}
done

floor=()
for _ in $(seq "$runs"); do
  n=$(/usr/bin/time -f '%U %S' -o "$work/t" "$bench" "$work/4mbps.ivf" 1 | awk '/^frames/ { print $2 }')
  floor+=("$(awk -v n="$n" '{ printf "%.2f", ($1 + $2) / n * 30 * 100 }' "$work/t")")
done
report "decode" "(the floor: decoding 30 frames a second, one thread)" "${floor[@]}"
