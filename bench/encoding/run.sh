#!/usr/bin/env bash
# Times the plug-in's encoders (driven through the stand-in editor's suites by
# encoding_bench) against the reference encoders on the same input, in
# alternating runs, and prints the time ratios.
#   video: a 10-second 1920x1080 .y4m, constant quality 90 (quantizers 4..11,
#          level 7), VP8 good deadline, cpu-used 16, one thread; vpxenc with the
#          same settings.
#   audio: the same 10 seconds as a 48 kHz stereo .wav at 96 kbit/s; opusenc
#          with the same bitrate, frame size (20 ms) and complexity (libopus's
#          default, 9).
# Usage: bench/encoding/run.sh [BUILD_DIR] [RUNS]   (default: build, 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench=$build/bench/encoding/encoding_bench
limit=1.05

if [[ ! -x $bench ]]; then
  cmake --build "$build" --target encoding_bench -j3 >/dev/null
fi
for tool in vpxenc opusenc ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
y4m=$work/in.y4m
wav=$work/in.wav
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30000/1001" -t 10 \
  -pix_fmt yuv420p "$y4m"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" \
  -f lavfi -i "anoisesrc=duration=10:sample_rate=48000:amplitude=0.05" \
  -filter_complex "[0][1]amerge=inputs=2" -ar 48000 -c:a pcm_s16le "$wav"

now() { date +%s.%N; }
seconds() { # command... -> elapsed seconds
  local t0 t1
  t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }' 
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

compare() { # name ours-command -- reference-command
  local name=$1; shift
  local ours=() ref=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done; shift
  ref=("$@")
  local ours_times=() ref_times=()
  for ((i = 1; i <= runs; i++)); do
    ours_times+=("$(seconds "${ours[@]}")")
    ref_times+=("$(seconds "${ref[@]}")")
    printf '%s run %d: ours %.3f s, reference %.3f s\n' "$name" "$i" "${ours_times[-1]}" "${ref_times[-1]}"
  done
  local om rm ratio
  om=$(printf '%s\n' "${ours_times[@]}" | median)
  rm=$(printf '%s\n' "${ref_times[@]}" | median)
  ratio=$(awk -v a="$om" -v b="$rm" 'BEGIN { printf "%.4f", a / b }')
  printf '%s median: ours %.3f s, reference %.3f s, ratio %.3f (limit %.2f): %s\n' \
    "$name" "$om" "$rm" "$ratio" "$limit" \
    "$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "within" : "OVER" }')"
}

compare video "$bench" video "$y4m" "$work/ours.ivf" 90 -- \
  vpxenc --codec=vp8 --good --cpu-used=16 --threads=1 --end-usage=q --min-q=4 --max-q=11 \
  --cq-level=7 --lag-in-frames=0 --auto-alt-ref=0 --kf-max-dist=128 --target-bitrate=5000 \
  --ivf -o "$work/ref.ivf" "$y4m"

compare audio "$bench" audio "$wav" "$work/ours.ogg" 96000 -- \
  opusenc --quiet --bitrate 96 --framesize 20 --comp 9 "$wav" "$work/ref.opus"
