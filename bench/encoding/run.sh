#!/usr/bin/env bash
# Times the plug-in's encoders against the reference encoders on the same
# input, in alternating runs, and prints the ratios.
#   video: 10-second .y4m files at 1280x720 and 1920x1080, 30000/1001,
#          constant quality 90 (quantizers 4..11, level 7), VP8, good
#          deadline, cpu-used 16, one thread; vpxenc with the same settings.
#   audio: 48 kHz stereo .wav files of 10 and 60 seconds at 96 kbit/s;
#          opusenc with the same bitrate, frame size (20 ms) and complexity
#          (libopus's default, 9).
# Ours runs through the stand-in editor's suites (encoding_bench), which
# reports its whole time and its encoder path alone (the editor's own reading
# and rendering of the source taken out).
# Two comparisons:
#   encoder path: ours against vpxenc's own encode time (it excludes reading
#     the .y4m) and against opusenc's time less its fixed cost (start-up and
#     reading, measured on a 20 ms .wav); limit 1.05.
#   whole process: both programs under /usr/bin/time -v, from start to exit,
#     the stand-in editor's reading of the media included: wall time, CPU time
#     (user + system) and peak resident set, least and median of the runs;
#     limits: video 1.05 (wall and CPU), audio 1.3, and the 60-second audio
#     export's peak resident set within 20 MB of opusenc's.
# A checksum of ours' encoded packets is printed (ffmpeg's per-packet
# checksums: an Ogg stream's serial number is drawn at random, so the files
# themselves differ from run to run). The inputs are the same on every run, so
# the checksums are the same before and after a change of the editor, and for
# video the same as vpxenc's; opusenc's packets differ from ours (it encodes
# its own end padding).
# Usage: bench/encoding/run.sh [BUILD_DIR] [RUNS]   (default: build, 5)
# ENCODING_BENCH=PATH times that encoding_bench instead of the build's (an
# earlier build, say, for before-and-after figures).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
bench=${ENCODING_BENCH:-$build/bench/encoding/encoding_bench}
path_limit=1.05
video_limit=1.05
audio_limit=1.3
memory_limit_mb=20

[[ -n "${ENCODING_BENCH:-}" ]] || cmake --build "$build" --target encoding_bench -j3 >/dev/null
for tool in vpxenc opusenc ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_y4m() { # SIZE OUT
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=$1:rate=30000/1001" -t 10 -pix_fmt yuv420p "$2"
}
make_wav() { # SECONDS OUT
  ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=$1:sample_rate=48000" \
    -f lavfi -i "anoisesrc=duration=$1:sample_rate=48000:amplitude=0.05:seed=1" \
    -filter_complex "[0][1]amerge=inputs=2" -ar 48000 -c:a pcm_s16le "$2"
}
make_y4m 1280x720 "$work/720.y4m"
make_y4m 1920x1080 "$work/1080.y4m"
make_wav 10 "$work/10s.wav"
make_wav 60 "$work/60s.wav"
short=$work/short.wav
ffmpeg -nostdin -loglevel error -i "$work/10s.wav" -t 0.02 -c:a pcm_s16le "$short"

median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { awk 'NF' | sort -g | awk 'NR == 1'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
within() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l) ? "within" : "OVER" }'; }

# timed LOG CMD... : runs CMD under /usr/bin/time -v (its output in LOG) and
# prints "wall cpu peak_mb" from time's report.
timed() {
  local log=$1
  shift
  /usr/bin/time -v -o "$log.time" "$@" >"$log" 2>&1
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    /User time \(seconds\)/ { cpu += $2 }
    /System time \(seconds\)/ { cpu += $2 }
    /Maximum resident set size/ { mb = $2 / 1024 }
    END { printf "%.3f %.3f %.1f\n", wall, cpu, mb }' "$log.time"
}

# The per-run figures of one case, a column per figure:
#   ours_wall ours_cpu ours_mb ours_encoder_path ref_wall ref_cpu ref_mb ref_encode
col() { awk -v c="$1" '{ print $c }' "$2"; }
figures() { # FILE COLUMN -> "least median"
  printf '%s %s\n' "$(col "$2" "$1" | least)" "$(col "$2" "$1" | median)"
}
summary() { # NAME FILE REFERENCE_NAME WHOLE_LIMIT
  local name=$1 file=$2 ref=$3 limit=$4
  local om rm wall cpu paired
  read -r _ om < <(figures "$file" 3)
  read -r _ rm < <(figures "$file" 7)
  printf '%s whole process (least / median of %d runs):\n' "$name" "$(wc -l <"$file")"
  printf '  %-9s wall %s / %s s, CPU %s / %s s, peak RSS %s / %s MB\n' ours \
    $(figures "$file" 1) $(figures "$file" 2) $(figures "$file" 3)
  printf '  %-9s wall %s / %s s, CPU %s / %s s, peak RSS %s / %s MB\n' "$ref" \
    $(figures "$file" 5) $(figures "$file" 6) $(figures "$file" 7)
  # Each run of ours against the reference run right after it: the median of
  # these ratios follows the machine's load less than the ratio of medians.
  wall=$(awk '{ printf "%.3f\n", $1 / $5 }' "$file" | median)
  cpu=$(awk '{ printf "%.3f\n", $2 / $6 }' "$file" | median)
  printf '  paired ratios (median): wall %s, CPU %s (limit %.2f): %s, %s; peak RSS %+.1f MB\n' \
    "$wall" "$cpu" "$limit" "$(within "$wall" "$limit")" "$(within "$cpu" "$limit")" \
    "$(awk -v a="$om" -v b="$rm" 'BEGIN { print a - b }')"
  paired=$(awk '{ print $4 / $8 }' "$file" | median)
  printf '  encoder path: ours median %s s, %s %s s; paired ratio %.3f (limit %.2f): %s\n' \
    "$(col 4 "$file" | median)" "$ref" "$(col 8 "$file" | median)" "$paired" "$path_limit" \
    "$(within "$paired" "$path_limit")"
}

# ours_run LOG KIND IN OUT ARG -> "wall cpu mb encoder_path"
ours_run() {
  local log=$1
  shift
  local whole
  whole=$(timed "$log" "$bench" "$@")
  echo "$whole $(awk '/^encoder_seconds/ { print $2 }' "$log")"
}

packets() { # FILE -> a checksum of its encoded packets and their timing
  ffmpeg -nostdin -loglevel error -i "$1" -map 0 -c copy -f framemd5 - | grep -v '^#' | md5sum | cut -c1-32
}

video_case() { # SIZE_NAME
  local in=$work/$1.y4m table=$work/video_$1.txt
  : >"$table"
  for ((i = 1; i <= runs; i++)); do
    local ours ref us encode
    ours=$(ours_run "$work/ours.log" video "$in" "$work/ours.ivf" 90)
    ref=$(timed "$work/ref.log" vpxenc --codec=vp8 --good --cpu-used=16 --threads=1 --end-usage=q --min-q=4 \
      --max-q=11 --cq-level=7 --lag-in-frames=0 --auto-alt-ref=0 --kf-max-dist=128 --target-bitrate=5000 \
      --disable-warning-prompt --ivf -o "$work/ref.ivf" "$in")
    us=$(tr '\r' '\n' <"$work/ref.log" | grep -o '[0-9]* us (' | tail -1 | awk '{ print $1 }')
    encode=$(awk -v u="$us" 'BEGIN { printf "%.3f", u / 1e6 }')
    echo "$ours $ref $encode" >>"$table"
    printf 'video %s run %d: ours %s s wall (encoder path %s s), vpxenc %s s wall (encode %s s)\n' \
      "$1" "$i" "$(cut -d' ' -f1 <<<"$ours")" "$(cut -d' ' -f4 <<<"$ours")" "$(cut -d' ' -f1 <<<"$ref")" "$encode"
  done
  summary "video $1" "$table" vpxenc "$video_limit"
  printf '  files: ours %d bytes, vpxenc %d bytes; packets: ours %s, vpxenc %s\n' "$(stat -c %s "$work/ours.ivf")" \
    "$(stat -c %s "$work/ref.ivf")" "$(packets "$work/ours.ivf")" "$(packets "$work/ref.ivf")"
}

audio_case() { # NAME RUNS
  local in=$work/$1.wav table=$work/audio_$1.txt
  : >"$table"
  for ((i = 1; i <= $2; i++)); do
    local ours fixed ref encode
    ours=$(ours_run "$work/ours.log" audio "$in" "$work/ours.ogg" 96000)
    fixed=$(timed "$work/short.log" opusenc --quiet --bitrate 96 --framesize 20 --comp 9 "$short" "$work/short.opus" |
      cut -d' ' -f1)
    ref=$(timed "$work/ref.log" opusenc --quiet --bitrate 96 --framesize 20 --comp 9 "$in" "$work/ref.opus")
    encode=$(awk -v w="$(cut -d' ' -f1 <<<"$ref")" -v f="$fixed" 'BEGIN { printf "%.3f", w - f }')
    echo "$ours $ref $encode" >>"$table"
    printf 'audio %s run %d: ours %s s wall (encoder path %s s), opusenc %s s wall (less fixed cost %s s)\n' \
      "$1" "$i" "$(cut -d' ' -f1 <<<"$ours")" "$(cut -d' ' -f4 <<<"$ours")" "$(cut -d' ' -f1 <<<"$ref")" "$encode"
  done
  summary "audio $1" "$table" opusenc "$audio_limit"
  printf '  packets: ours %s\n' "$(packets "$work/ours.ogg")"
}

video_case 720
video_case 1080
# Audio runs are short: three times as many.
audio_case 10s $((3 * runs))
audio_case 60s "$runs"
read -r _ ours_mb < <(figures "$work/audio_60s.txt" 3)
read -r _ ref_mb < <(figures "$work/audio_60s.txt" 7)
printf 'audio 60s peak RSS: ours %s MB, opusenc %s MB (limit +%d MB): %s\n' "$ours_mb" "$ref_mb" "$memory_limit_mb" \
  "$(awk -v a="$ours_mb" -v b="$ref_mb" -v l="$memory_limit_mb" 'BEGIN { print (a - b <= l) ? "within" : "OVER" }')"
