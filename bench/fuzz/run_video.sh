#!/usr/bin/env bash
# Fuzzes the engine's video reading (IVF reader and VP8 decode, as the run
# and its decode thread use them) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), starting from a clip the plug-in
# exports through the stand-in editor and copies of it that claim other
# picture sizes. Any single allocation above 256 MiB counts as a crash: a
# size the file claims must never turn into a picture buffer the engine
# would not play.
#   bench/fuzz/run_video.sh [SECONDS] [WORK_DIR] [BUILD_DIR]
#     (default: 600, a fresh temp dir, the checkout's build/)
# BUILD_DIR must hold the built stand-in editor and plug-in (exporthost,
# ScreenSaverMac). Prints libFuzzer's final statistics (its whole output is
# WORK_DIR/fuzz.log); crashing inputs stay in WORK_DIR/crashes.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
work=${2:-$(mktemp -d)}
build=${3:-$root/build}
src=$root/Screensaver/Screensaver
mkdir -p "$work/corpus" "$work/crashes"

command -v clang++ >/dev/null || { echo "missing clang++ (apt install clang)" >&2; exit 2; }
exporthost=$build/tools/exporthost/exporthost
plugin=$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac
[ -x "$exporthost" ] && [ -f "$plugin" ] || { echo "build exporthost and ScreenSaverMac in $build first" >&2; exit 2; }

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" $(pkg-config --cflags vpx) "$root/bench/fuzz/VideoDecodeFuzz.cpp" "$src/VPXDecoder.cpp" \
  $(pkg-config --libs vpx) -o "$work/video_fuzz"

# Seeds: a one-second 64x48 clip as the plug-in exports it, its first two
# frames alone, and copies claiming a 65535x65535 header, a 16383x16383 first
# key frame, and a header larger than the frames (1920x1080).
rm -rf "$work/export" && mkdir -p "$work/export"
DISPLAY= WAYLAND_DISPLAY= "$exporthost" export --plugin "$plugin" --output "$work/export/Clip.screensaver" \
  --sample '64x48@25:1' </dev/null >"$work/export/log" 2>&1
unzip -p "$work/export/Clip.zip" Clip/.secretData/Clip/videoFile >"$work/corpus/exported"
python3 - "$work/corpus" <<'PY'
import struct, sys, os
d = sys.argv[1]
clip = open(os.path.join(d, "exported"), "rb").read()
first = struct.unpack_from("<I", clip, 32)[0]
second = struct.unpack_from("<I", clip, 44 + first)[0]
def put(name, data): open(os.path.join(d, name), "wb").write(data)
put("two-frames", clip[:44 + first + 12 + second])
put("huge-header", clip[:12] + struct.pack("<HH", 65535, 65535) + clip[16:])
put("huge-key-frame", clip[:50] + struct.pack("<HH", 16383, 16383) + clip[54:])
put("header-larger", clip[:12] + struct.pack("<HH", 1920, 1080) + clip[16:])
PY

cd "$work"
./video_fuzz -max_total_time="$seconds" -malloc_limit_mb=256 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$work/crashes/" -print_final_stats=1 corpus >"$work/fuzz.log" 2>&1 &
# A stop asked of this script (SIGINT, SIGTERM) stops the fuzzer too, which
# would otherwise run on to its time limit; its final statistics still come.
fuzzer=$!
trap 'kill -TERM "$fuzzer" 2>/dev/null || true' INT TERM
while kill -0 "$fuzzer" 2>/dev/null; do wait "$fuzzer" || true; done
trap - INT TERM
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|SUMMARY|broken promise' "$work/fuzz.log" || tail -20 "$work/fuzz.log"
echo "corpus: $(ls "$work/corpus" | wc -l) inputs (5 seeds)"
echo "work dir: $work (crashes: $(ls "$work/crashes" | wc -l))"
