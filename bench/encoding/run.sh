#!/usr/bin/env bash
# Times the plug-in's encoders against the reference encoders on the same
# input, in alternating runs, and prints the time ratios.
#   video: a 10-second 1920x1080 .y4m at 30000/1001, constant quality 90
#          (quantizers 4..11, level 7), VP8, good deadline, cpu-used 16, one
#          thread; vpxenc with the same settings.
#   audio: the same 10 seconds as a 48 kHz stereo .wav at 96 kbit/s; opusenc
#          with the same bitrate, frame size (20 ms) and complexity (libopus's
#          default, 9).
# Ours runs through the stand-in editor's suites (encoding_bench), which
# reports its whole time and its encoder path alone (the editor's own reading
# and rendering of the source taken out). The encoder path is compared with
# vpxenc's own encode time (it excludes reading the .y4m) and with opusenc's
# time less its fixed cost (start-up and reading, measured on a 20 ms .wav).
# The whole times are printed as well.
# Usage: bench/encoding/run.sh [BUILD_DIR] [RUNS]   (default: build, 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
bench=$build/bench/encoding/encoding_bench
limit=1.05

cmake --build "$build" --target encoding_bench -j3 >/dev/null
for tool in vpxenc opusenc ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
y4m=$work/in.y4m
wav=$work/in.wav
short=$work/short.wav
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001" -t 10 \
  -pix_fmt yuv420p "$y4m"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" \
  -f lavfi -i "anoisesrc=duration=10:sample_rate=48000:amplitude=0.05" \
  -filter_complex "[0][1]amerge=inputs=2" -ar 48000 -c:a pcm_s16le "$wav"
ffmpeg -nostdin -loglevel error -i "$wav" -t 0.02 -c:a pcm_s16le "$short"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v l="$limit" 'BEGIN { print (r <= l) ? "within" : "OVER" }'; }

# ours_run KIND IN OUT ARG -> "total encoder"
ours_run() {
  "$bench" "$@" | awk '/^total_seconds/ { t = $2 } /^encoder_seconds/ { e = $2 } END { print t, e }'
}

summary() { # name "ours totals" "ours encoder paths" "reference wholes" "reference encodes"
  local name=$1 ot=$2 oe=$3 rw=$4 re=$5
  local mot moe mrw mre paired
  mot=$(tr ' ' '\n' <<<"$ot" | median); moe=$(tr ' ' '\n' <<<"$oe" | median)
  mrw=$(tr ' ' '\n' <<<"$rw" | median); mre=$(tr ' ' '\n' <<<"$re" | median)
  # Each run of ours against the reference run right after it: the median of
  # these ratios follows the machine's load less than the ratio of medians.
  paired=$(paste -d' ' <(tr ' ' '\n' <<<"$oe" | awk 'NF') <(tr ' ' '\n' <<<"$re" | awk 'NF') |
    awk '{ print $1 / $2 }' | median)
  printf '%s medians: encoder path ours %.3f s, reference %.3f s; paired ratio %.3f (limit %.2f): %s\n' \
    "$name" "$moe" "$mre" "$paired" "$limit" "$(verdict "$paired")"
  printf '%s medians: whole run ours %.3f s (stand-in editor included), reference %.3f s; ratio %s\n' \
    "$name" "$mot" "$mrw" "$(ratio "$mot" "$mrw")"
}

# Video, alternating.
ot="" oe="" rw="" re=""
for ((i = 1; i <= runs; i++)); do
  read -r t e < <(ours_run video "$y4m" "$work/ours.ivf" 90)
  t0=$(now)
  log=$(vpxenc --codec=vp8 --good --cpu-used=16 --threads=1 --end-usage=q --min-q=4 --max-q=11 \
    --cq-level=7 --lag-in-frames=0 --auto-alt-ref=0 --kf-max-dist=128 --target-bitrate=5000 \
    --disable-warning-prompt --ivf -o "$work/ref.ivf" "$y4m" 2>&1 | tr '\r' '\n')
  t1=$(now)
  us=$(grep -o '[0-9]* us (' <<<"$log" | tail -1 | awk '{ print $1 }')
  whole=$(elapsed "$t0" "$t1")
  encode=$(awk -v u="$us" 'BEGIN { printf "%.3f", u / 1e6 }')
  printf 'video run %d: ours %.3f s (encoder path %.3f s), vpxenc %.3f s (encode %.3f s)\n' \
    "$i" "$t" "$e" "$whole" "$encode"
  ot+="$t "; oe+="$e "; rw+="$whole "; re+="$encode "
done
summary video "$ot" "$oe" "$rw" "$re"
printf 'video files: ours %d bytes, vpxenc %d bytes\n' \
  "$(stat -c %s "$work/ours.ivf")" "$(stat -c %s "$work/ref.ivf")"

# Audio, alternating; short runs, so three times as many.
opus() { opusenc --quiet --bitrate 96 --framesize 20 --comp 9 "$1" "$2" >/dev/null 2>&1; }
ot="" oe="" rw="" re=""
for ((i = 1; i <= 3 * runs; i++)); do
  read -r t e < <(ours_run audio "$wav" "$work/ours.ogg" 96000)
  t0=$(now); opus "$short" "$work/short.opus"; t1=$(now); opus "$wav" "$work/ref.opus"; t2=$(now)
  fixed=$(elapsed "$t0" "$t1"); whole=$(elapsed "$t1" "$t2")
  encode=$(awk -v w="$whole" -v f="$fixed" 'BEGIN { printf "%.3f", w - f }')
  printf 'audio run %d: ours %.3f s (encoder path %.3f s), opusenc %.3f s (less fixed cost %.3f s)\n' \
    "$i" "$t" "$e" "$whole" "$encode"
  ot+="$t "; oe+="$e "; rw+="$whole "; re+="$encode "
done
summary audio "$ot" "$oe" "$rw" "$re"
