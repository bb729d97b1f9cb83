#!/usr/bin/env bash
# Peak memory of whole exports through the stand-in editor: the sample
# sequence at 1280x720, 29.97 fps, stereo, 10 s and 60 s long, once with every
# output and once per output kind, so that growth with the media length can be
# pinned on the part that causes it. Reports the maximum resident set size of
# the editor process (the plug-in runs inside it; zip runs as its own process).
#
# SOURCE=sample (default) exports the built-in sample sequence, whose flat
# picture makes small media. SOURCE=noise exports a noisy test picture made by
# ffmpeg at 320x180 (the editor scales it to 1280x720) with a noise sound, which
# makes media of tens to hundreds of MiB: the case where growth would show.
# Usage: [SOURCE=sample|noise] bench/road/memory.sh [build-dir] [seconds...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
shift || true
lengths=("$@")
((${#lengths[@]})) || lengths=(10 60)

host="$build/tools/exporthost/exporthost"
plugin="$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac"
[[ -x $host && -f $plugin ]] || { echo "build first: $host, $plugin" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A outputs=(
  [all]="--set MAC_OUTPUT_CHBOX=1 --set WIN_OUTPUT_CHBOX=1 --set WIN_OUTPUT_SCR_CHBOX=1"
  [installer]="--set MAC_OUTPUT_CHBOX=0 --set WIN_OUTPUT_CHBOX=1 --set WIN_OUTPUT_SCR_CHBOX=0"
  [scr]="--set MAC_OUTPUT_CHBOX=0 --set WIN_OUTPUT_CHBOX=0 --set WIN_OUTPUT_SCR_CHBOX=1"
  [mac]="--set MAC_OUTPUT_CHBOX=1 --set WIN_OUTPUT_CHBOX=0 --set WIN_OUTPUT_SCR_CHBOX=0"
)

source_kind=${SOURCE:-sample}
# The source arguments of one export of `seconds` seconds.
source_args() {
  local seconds=$1
  if [[ $source_kind == noise ]]; then
    local y4m="$work/noise$seconds.y4m" wav="$work/noise$seconds.wav"
    if [[ ! -f $y4m ]]; then
      ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x180:rate=30000/1001,noise=alls=60:allf=t" \
        -t "$seconds" -pix_fmt yuv420p "$y4m"
      ffmpeg -v error -y -f lavfi -i "anoisesrc=r=48000:a=0.3" -ac 2 -t "$seconds" -c:a pcm_s16le "$wav"
    fi
    echo --video "$y4m" --audio "$wav" --set ADBEVideoWidth=1280 --set ADBEVideoHeight=720
  else
    echo --sample "1280x720@30000/1001:$seconds"
  fi
}

echo "source: $source_kind"
printf '%-10s %8s %14s %12s %12s %10s\n' outputs seconds "max RSS (MiB)" "video (MiB)" "audio (KiB)" "wall (s)"
for kind in all installer scr mac; do
  for seconds in "${lengths[@]}"; do
    rm -rf "$work/out" && mkdir -p "$work/out"
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M %e' -o "$work/time" \
      "$host" export --plugin "$plugin" --output "$work/out/Clip.screensaver" \
      $(source_args "$seconds") ${outputs[$kind]} \
      --set en_US=1 --set INS_M_OUT_MODE=0 --set REG_SHELP_CHBOX=0 >"$work/log" 2>&1 ||
      { echo "export failed ($kind, $seconds s):" >&2; tail -5 "$work/log" >&2; exit 1; }
    read -r rss_kib wall <"$work/time"
    # Media sizes from the raw .scr footer or the zip, whichever was made.
    video=0 audio=0
    if [[ -f $work/out/Clip_64_bit.scr ]]; then
      read -r video audio < <(python3 - "$work/out/Clip_64_bit.scr" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()[-1024:]
at, v = 0, {}
while at + 3 <= len(d) and d[at] == 0x40:
    n = d[at + 2] & 0x7F
    v[d[at + 1]] = int.from_bytes(d[at + 3:at + 3 + n], 'big')
    at += 3 + n
print(v.get(196, 0), v.get(194, 0))
PY
)
    elif [[ -f $work/out/Clip.zip ]]; then
      video=$(unzip -l "$work/out/Clip.zip" | awk '/videoFile$/ {print $1}')
      audio=$(unzip -l "$work/out/Clip.zip" | awk '/audioFile$/ {print $1}')
    elif [[ -f $work/out/Clip.msi ]]; then
      video=$(msiinfo export "$work/out/Clip.msi" File | awk -F'\t' '$1=="videoFile" {print $4}')
      audio=$(msiinfo export "$work/out/Clip.msi" File | awk -F'\t' '$1=="audioFile" {print $4}')
    fi
    awk -v k="$kind" -v s="$seconds" -v r="$rss_kib" -v v="${video:-0}" -v a="${audio:-0}" -v w="$wall" \
      'BEGIN { printf "%-10s %8s %14.1f %12.2f %12.1f %10s\n", k, s, r / 1024, v / 1048576, a / 1024, w }'
  done
done
