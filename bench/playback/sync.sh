#!/usr/bin/env bash
# Picture and sound over a long run (playback_sync_bench): a 10 s clip
# exported by the plug-in at its defaults (1280x720 at 30 frames a second,
# a moving test picture and a tone), looped for SECONDS seconds (an hour by
# default, across the 30-minute restart). Prints the sound's offset from the
# frame on screen and the resident memory every ten seconds, then the whole
# process's figures from /usr/bin/time -v.
#   bench/playback/sync.sh [BUILD_DIR] [SECONDS] [VIDEO.ivf AUDIO.opus]
# With the two files given, those are played instead (for instance the
# quality-90 export of noisy 1080p footage that run.sh makes: the shown_fps
# column then tells how many frames a second reach the screen).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-3600}
bench=$build/bench/playback/playback_sync_bench

cmake --build "$build" --target playback_sync_bench exporthost ScreenSaverMac -j3 >/dev/null
for tool in ffmpeg unzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 4 ]; then
  video=$3
  audio=$4
else
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 10 -pix_fmt yuv420p "$work/clip.y4m"
  ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" -ac 2 "$work/tone.wav"
  DISPLAY= WAYLAND_DISPLAY= "$build/tools/exporthost/exporthost" export \
    --plugin "$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac" \
    --output "$work/Clip.screensaver" --video "$work/clip.y4m" --audio "$work/tone.wav" </dev/null >/dev/null 2>&1
  unzip -p "$work/Clip.zip" Clip/.secretData/Clip/videoFile >"$work/clip.ivf"
  unzip -p "$work/Clip.zip" Clip/.secretData/Clip/audioFile >"$work/clip.opus"
  video=$work/clip.ivf
  audio=$work/clip.opus
fi

echo "== $(basename "$video") and $(basename "$audio") looped for $seconds s"
/usr/bin/time -v -o "$work/time.txt" "$bench" "$video" "$audio" "$seconds"
grep -E "Elapsed|Maximum resident|User time|System time" "$work/time.txt"
