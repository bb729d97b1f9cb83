#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the unit, integration and
# gui suites of the normal build, the wine suite (Windows programs under
# Wine), then the unit suite again under ASan+UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
"$root/scripts/build.sh" "$root/build"
# The sanitizer tree builds the unit test programs alone and takes the
# Windows programs of the first tree.
"$root/scripts/build.sh" "$root/build-asan" --target unit_tests -DGLARVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DGLARVEX_WINDOWS=OFF -DGLARVEX_WIN64_DIR="$root/build/win64" -DGLARVEX_WIN32_DIR="$root/build/win32"

status=0
echo "== unit and integration tests"
(cd "$root/build" && ctest -L 'unit|integration' --output-on-failure -j"$jobs") || status=1

echo "== gui tests (under Xvfb)"
if (cd "$root/build" && ctest -N -L gui | grep -q 'Total Tests: [1-9]'); then
  (cd "$root/build" && xvfb-run -a -s "-screen 0 1280x800x24 -noreset" ctest -L gui --output-on-failure) || status=1
fi

echo "== wine tests (Windows programs under Wine, on Xvfb)"
if (cd "$root/build" && ctest -N -L wine | grep -q 'Total Tests: [1-9]'); then
  (cd "$root/build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -L wine --output-on-failure) || status=1
fi

echo "== unit tests under ASan+UBSan"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
(cd "$root/build-asan" && ctest -L unit --output-on-failure -j"$jobs") || status=1

exit $status
