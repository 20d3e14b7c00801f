#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test, then the core and
# integration tests once more under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, a short fuzzing run of the update-file reader and the window's
# screenshots (under Xvfb); last, the Windows build, cross-built with mingw-w64, and its tests
# under wine.
set -euo pipefail
cd "$(dirname "$0")"
# Each step says how long it took and how much processor time it and its children used: where
# the suite's time goes (docs/performance.md).
step() {
  local TIMEFORMAT="test.sh: $* took %0R s (process time %0U s user + %0S s sys)"
  time "$@"
}
step ./scripts/install-deps.sh
# The build folder run.sh uses, configured the same: what run.sh compiled is not compiled again.
step ./scripts/build.sh build
# Two tests per core: many of them wait for most of their time (on child processes, on the
# simulated device's own timing), and the processor would idle with one per core.
step ctest --test-dir build --output-on-failure -j"$(($(nproc) * 2))"
step ./scripts/sanitize.sh thread
step ./scripts/sanitize.sh address
step ./scripts/fuzz.sh -runs=20000
step ./scripts/screenshots.sh build
# After the Linux passes: the Windows tests compare with the Linux build's veltro-cli and ask its
# local update server.
step ./scripts/build-windows.sh
