#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [build-dir] [extra cmake args...]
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
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
