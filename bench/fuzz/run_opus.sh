#!/usr/bin/env bash
# Fuzzes the engine's Ogg Opus audio reader (OpusDecoder over opusfile) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
# opusfile and libogg are compiled from Debian's sources together with the
# target, so the fuzzer sees their branches and the sanitizers check their
# memory; libopus (the packet decoder) is the system's. Seeds are audio files
# the plug-in exports through the stand-in editor of a build tree. Any
# single allocation above 256 MiB counts as a crash, and so does any leak:
# leak checking stays on for every input of the whole run (the summary says
# so if libFuzzer ever turned it off).
#   bench/fuzz/run_opus.sh [SECONDS] [WORK_DIR] [BUILD_DIR]
#     (defaults: 600, a fresh temp dir, <repo>/build, which must hold
#      tools/exporthost/exporthost and the ScreenSaverMac bundle)
# Prints libFuzzer's final statistics (its whole output is WORK_DIR/fuzz.log);
# crashing inputs stay in WORK_DIR/crashes.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
work=$(realpath -m -- "${2:-$(mktemp -d)}")
build=$(realpath -m -- "${3:-$root/build}")
src=$root/Screensaver/Screensaver
exporthost=$build/tools/exporthost/exporthost
plugin=$build/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac
die() { echo "$*" >&2; exit 2; }
command -v clang++ >/dev/null || die "missing clang++ (apt install clang)"
[ -x "$exporthost" ] && [ -f "$plugin" ] || die "no exporthost and plug-in in $build (build it first: scripts/build.sh)"
for tool in unzip pkg-config patch; do command -v $tool >/dev/null || die "missing $tool"; done
mkdir -p "$work/corpus" "$work/crashes" "$work/obj"

# Debian's opusfile and libogg sources: those the Windows build unpacked, or
# fetched here with apt-get source (patches applied by dpkg-source).
cache=${GLARVEX_CACHE:-$HOME/.cache/glarvex}/src
source_of() {
  local dir
  for dir in "$cache/$1"-* "$work/src/$1"-*; do
    [ -f "$dir/src/$2" ] && { echo "$dir"; return; }
  done
  mkdir -p "$work/src"
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  (cd "$work/src" && apt-get source -qq "${sandbox[@]}" "$1" >/dev/null) || die "apt-get source $1 failed"
  for dir in "$work/src/$1"-*; do
    [ -f "$dir/src/$2" ] && { echo "$dir"; return; }
  done
  die "no source of $1"
}
opusfile=$(source_of opusfile opusfile.c) || exit 2
ogg=$(source_of libogg framing.c) || exit 2

flags=(-g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
# libogg's page sync adds an offset of 0 to the null buffer of a fresh sync
# state (undefined in C, harmless in practice, and not ours to mend): that
# one report is let through by the suppression below, every other report
# still stops the run.
third_party=("${flags[@]}" -fsanitize-recover=pointer-overflow)
printf 'pointer-overflow:ogg_sync_pageseek\n' >"$work/ubsan.supp"
for c in "$ogg/src/framing.c" "$ogg/src/bitwise.c"; do
  clang "${third_party[@]}" -I"$ogg/include" $(pkg-config --cflags-only-I ogg) -c "$c" -o "$work/obj/ogg_$(basename "$c" .c).o" &
done
# opusfile 0.12 loses a few bytes on one error path; this build frees them
# (the patch file says why a suppression cannot take its place). The source
# is patched as a copy: the cache stays as the Windows build unpacked it.
patch --fuzz=0 -s -o "$work/obj/opusfile.c" "$opusfile/src/opusfile.c" "$root/bench/fuzz/opusfile-link-tags.patch" \
  || die "opusfile-link-tags.patch does not apply to $opusfile"
for c in "$opusfile/src/info.c" "$opusfile/src/internal.c" "$work/obj/opusfile.c" "$opusfile/src/stream.c"; do
  clang "${third_party[@]}" -I"$opusfile/src" -I"$opusfile/include" -I"$ogg/include" $(pkg-config --cflags-only-I ogg opus) \
    -c "$c" -o "$work/obj/opusfile_$(basename "$c" .c).o" &
done
wait
for o in "$work/obj/"ogg_{framing,bitwise}.o "$work/obj/"opusfile_{info,internal,opusfile,stream}.o; do
  [ -f "$o" ] || die "compiling $o failed"
done
clang++ -std=c++20 "${flags[@]}" -fsanitize=fuzzer -I"$src" -I"$opusfile/include" -I"$ogg/include" \
  $(pkg-config --cflags-only-I ogg opus) \
  "$root/bench/fuzz/OpusReaderFuzz.cpp" "$src/AudioDecoders.cpp" "$work/obj/"*.o \
  $(pkg-config --libs opus) -lm -o "$work/opus_fuzz"

# Seeds: short exports (stereo at 25 fps, 5.1 at 60 fps, stereo at 10 fps and
# a fixed 6 kb/s), packets of 960, 480 and 1920 samples; and the first one
# cut off inside a page.
seed() {
  local name=$1; shift
  local out=$work/export-$name
  rm -rf "$out"; mkdir -p "$out"
  env DISPLAY= WAYLAND_DISPLAY= "$exporthost" export --plugin "$plugin" --output "$out/Clip.screensaver" "$@" \
    </dev/null >"$out/log" 2>&1 || die "export of seed $name failed (see $out/log)"
  unzip -p "$out/Clip.zip" Clip/.secretData/Clip/audioFile >"$work/corpus/$name"
  [ -s "$work/corpus/$name" ] || die "seed $name has no audio"
  rm -rf "$out"
}
seed stereo25 --sample 32x32@25:0.4
seed surround60 --sample 32x32@60,5.1:0.2 --set ADBEAudioNumChannels=3
seed stereo10_6kbps --sample 32x32@10:0.6 --set OPUS_AUTO_BITRATE=0 --set OPUS_BITRATE_SLIDER=6
head -c $(( $(stat -c %s "$work/corpus/stereo25") * 2 / 3 )) "$work/corpus/stereo25" >"$work/corpus/cut"
ls -l "$work/corpus" | tail -n +2

cd "$work"
# No leak is suppressed: libFuzzer checks an input for leaks whenever it
# allocated more than it freed, and gives that up for the rest of the run once
# a thousand such inputs showed none; a suppressed leak counts as none.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=ubsan.supp \
./opus_fuzz -max_total_time="$seconds" -malloc_limit_mb=256 -rss_limit_mb=2048 -max_len=32768 -timeout=20 \
  -detect_leaks=1 -artifact_prefix="$work/crashes/" -print_final_stats=1 corpus >"$work/fuzz.log" 2>&1 &
# A stop asked of this script (SIGINT, SIGTERM) stops the fuzzer too, which
# would otherwise run on to its time limit; its final statistics still come.
fuzzer=$!
trap 'kill -TERM "$fuzzer" 2>/dev/null || true' INT TERM
while kill -0 "$fuzzer" 2>/dev/null; do wait "$fuzzer" || true; done
trap - INT TERM
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|SUMMARY|^INFO: libFuzzer disabled leak detection' "$work/fuzz.log" \
  || tail -20 "$work/fuzz.log"
if grep -q '^INFO: libFuzzer disabled leak detection' "$work/fuzz.log"; then
  echo "leak checking was switched off part-way: inputs after that point were not checked for leaks (see fuzz.log)"
fi
echo "work dir: $work (crashes: $(ls "$work/crashes" | wc -l))"
