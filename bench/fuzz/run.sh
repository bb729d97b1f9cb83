#!/usr/bin/env bash
# Fuzzes the engine's settings reader with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer (clang), starting from files the writer
# makes. Any single allocation above 16 MiB counts as a crash: a size field
# must never turn into an allocation the file's bytes do not back.
#   bench/fuzz/run.sh [SECONDS] [WORK_DIR]     (default: 600, a fresh temp dir)
# Prints libFuzzer's final statistics (its whole output is WORK_DIR/fuzz.log);
# crashing inputs stay in WORK_DIR/crashes.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
work=${2:-$(mktemp -d)}
src=$root/Screensaver/Screensaver
mkdir -p "$work/corpus" "$work/crashes"

command -v clang++ >/dev/null || { echo "missing clang++ (apt install clang)" >&2; exit 2; }
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$root/bench/fuzz/SettingsReaderFuzz.cpp" "$src/EBML.cpp" "$src/Settings.cpp" \
  -o "$work/settings_fuzz"

# Seeds: the plug-in's file with audio and video, one with long texts and
# large numbers, and one with an unknown element and a truncated end.
seed() { printf "$2" >"$work/corpus/$1"; }
seed plugin '\x40\xa3\x81\x01\x40\xa4\x81\x01\x40\xa5\x81\x00\x40\xa6\x82\x08\x00\x40\xa7\x81\x20\x40\xa8\x81\x01\x40\xa9\x81\x01\x40\xaa\x81\x00\x40\xab\x81\x03\x40\xac\x81\x01'
seed texts '\x40\xa5\x88C:\\a.ogg\x00\x40\xaa\x40\x09C:\\v.ivf\x00\x00\x40\xa6\x88\x00\xff\xff\xff\xff\xff\xff\xfe\x40\xac\x81\x03'
seed unknown '\x40\xc1\x81\x05\x1a\x45\xdf\xa3\x80\x40\xab\x83\x00'

cd "$work"
./settings_fuzz -max_total_time="$seconds" -malloc_limit_mb=16 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/crashes/" -print_final_stats=1 corpus >"$work/fuzz.log" 2>&1 &
# A stop asked of this script (SIGINT, SIGTERM) stops the fuzzer too, which
# would otherwise run on to its time limit; its final statistics still come.
fuzzer=$!
trap 'kill -TERM "$fuzzer" 2>/dev/null || true' INT TERM
while kill -0 "$fuzzer" 2>/dev/null; do wait "$fuzzer" || true; done
trap - INT TERM
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|SUMMARY' "$work/fuzz.log" || tail -20 "$work/fuzz.log"
echo "work dir: $work (crashes: $(ls "$work/crashes" | wc -l))"
