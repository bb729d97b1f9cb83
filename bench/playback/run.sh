#!/usr/bin/env bash
# The engine's playback against the reference decoder and the clock:
#   decode: the engine's decode path (read, decode, I420 planes handed over;
#           one thread, playback_decode_bench) against `vpxdec --noblit -t 1` on
#           the same files: 1920x1080 at 4 Mb/s (vpxenc), and the plug-in's
#           default quality-90 export of noisy 1920x1080 footage (through the
#           stand-in editor). Ratio of frames per second, goal >= 0.95.
#   cpu:    the whole engine (playback_player, native) playing the 1080p30
#           4 Mb/s file full screen under Xvfb for SECONDS seconds; user + system
#           time over the elapsed time from /usr/bin/time -v, goal < 15 % of
#           one core.
#   noisy:  the quality-90 noisy export, which one decoder thread cannot
#           decode in real time, played by the real players for 60 s
#           (playback_sync_bench): frames that reach the screen each second,
#           and the sound's offset from the frame on screen.
# Usage: bench/playback/run.sh [BUILD_DIR] [RUNS] [SECONDS]   (default: build, 5, 20)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
seconds=${3:-20}
bench=$build/bench/playback/playback_decode_bench
sync=$build/bench/playback/playback_sync_bench
player=$build/tests/playback/playback_player

cmake --build "$build" --target playback_decode_bench playback_sync_bench playback_player exporthost ScreenSaverMac -j3 >/dev/null
for tool in vpxenc vpxdec ffmpeg xvfb-run xdotool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== making the files"
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t 10 -pix_fmt yuv420p "$work/clean.y4m"
vpxenc --quiet --codec=vp8 --end-usage=cbr --target-bitrate=4000 --good --cpu-used=4 --threads=4 --ivf \
  -o "$work/4mbps.ivf" "$work/clean.y4m"
# The plug-in's IVF writer puts the rate's two numbers the other way round
# (bytes 16-19 the scale, 20-23 the rate), and the engine reads them so:
# the file is given that order, so that the engine plays it at 30 frames a second.
printf '\001\000\000\000\036\000\000\000' | dd of="$work/4mbps.ivf" bs=1 seek=16 conv=notrunc status=none
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t 10 \
  -vf "noise=alls=40:allf=t+u" -pix_fmt yuv420p "$work/noisy.y4m"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" -ac 2 "$work/tone.wav"
DISPLAY= WAYLAND_DISPLAY= "$build/tools/exporthost/exporthost" export --plugin "$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac" \
  --output "$work/Noisy.screensaver" --video "$work/noisy.y4m" --audio "$work/tone.wav" </dev/null >/dev/null 2>&1
unzip -p "$work/Noisy.zip" Noisy/.secretData/Noisy/videoFile >"$work/q90noisy.ivf"
unzip -p "$work/Noisy.zip" Noisy/.secretData/Noisy/audioFile >"$work/q90noisy.opus"
for f in 4mbps q90noisy; do
  printf '%-9s %s bytes, %s kb/s\n' "$f" "$(stat -c %s "$work/$f.ivf")" "$(( $(stat -c %s "$work/$f.ivf") * 8 / 10 / 1000 ))"
done

echo "== decode path, frames per second of CPU time (median of $runs runs, alternating)"
# CPU time (user + system, from /usr/bin/time) rather than the clock: the
# machine is shared, and other work changes wall-clock rates by tens of percent.
cpu_fps() { # FRAMES TIMEFILE
  awk -v n="$1" '{ t = $1 + $2 } END { printf "%.2f", (t > 0 ? n / t : 0) }' "$2"
}
for f in 4mbps q90noisy; do
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    n=$(/usr/bin/time -f '%U %S' -o "$work/t1" "$bench" "$work/$f.ivf" 1 | awk '/^frames/ { print $2 }')
    ours+=("$(cpu_fps "$n" "$work/t1")")
    n=$(/usr/bin/time -f '%U %S' -o "$work/t2" vpxdec --noblit -t 1 --summary "$work/$f.ivf" 2>&1 | sed -n 's/^\([0-9]*\) decoded frames.*/\1/p')
    theirs+=("$(cpu_fps "$n" "$work/t2")")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  awk -v f="$f" -v o="$o" -v t="$t" 'BEGIN { r = o / t; printf "%-9s engine %7.1f fps  vpxdec %7.1f fps  ratio %.3f %s\n", f, o, t, r, (r >= 0.95 ? "(goal met)" : "(BELOW 0.95)") }'
  n=$(/usr/bin/time -f '%U %S' -o "$work/t1" "$bench" "$work/$f.ivf" 1 copy | awk '/^frames/ { print $2 }')
  printf '%-9s with the planes copied as a texture upload does: %.1f fps\n' "$f" "$(cpu_fps "$n" "$work/t1")"
done

echo "== whole engine playing 1080p30 at 4 Mb/s under Xvfb for $seconds s"
printf '\x40\xA3\x81\x01\x40\xA4\x81\x01\x40\xA5\x81\x00\x40\xA6\x82\x08\x00\x40\xA7\x81\x20\x40\xA8\x81\x01\x40\xA9\x81\x01\x40\xAA\x81\x00\x40\xAB\x81\x03\x40\xAC\x81\x01' >"$work/settings"
cat >"$work/cpu.sh" <<SCRIPT
#!/usr/bin/env bash
SDL_AUDIODRIVER=dummy /usr/bin/time -v -o "$work/time.txt" "$player" "$work/settings" "$work/4mbps.ivf" "$work/q90noisy.opus" &
pid=\$!
sleep $seconds
xdotool key Escape
wait \$pid
SCRIPT
chmod +x "$work/cpu.sh"
xvfb-run -a -s "-screen 0 1920x1080x24" "$work/cpu.sh"
awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } /Elapsed/ { split($2, p, ":"); e = p[1] * 60 + p[2] }
  /Maximum resident/ { m = $2 }
  END { c = (u + s) / e * 100; printf "user %.2f s  system %.2f s  elapsed %.2f s  -> %.1f %% of one core %s; max RSS %d MB\n", u, s, e, c, (c < 15 ? "(goal met)" : "(ABOVE 15 %)"), m / 1024 }' "$work/time.txt"

echo "== the quality-90 noisy export played for 60 s"
"$sync" "$work/q90noisy.ivf" "$work/q90noisy.opus" 60
