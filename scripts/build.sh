#!/usr/bin/env bash
# Configures and builds one build tree.
#   Usage: scripts/build.sh [build-dir] [--target NAME] [extra cmake args...]
# The tree builds the Windows programs too, with the libraries scripts/windeps.sh
# cross-builds once into its cache (unless -DGLARVEX_WINDOWS=OFF).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
case " $* " in
  *" -DGLARVEX_WINDOWS=OFF "*) ;;
  *) "$root/scripts/windeps.sh" ;;
esac
target=()
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) target=(--target "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

# Compiled objects are kept between builds and between clones in a cache
# outside the checkout (ccache finds an object by the compiler, its options and
# the preprocessed source, so a changed source is always compiled again).
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${GLARVEX_CACHE:-$HOME/.cache/glarvex}/ccache}
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${args[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${target[@]}"
