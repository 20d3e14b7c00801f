#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test, then the core and
# integration tests once more under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, a short fuzzing run of the update-file reader and the window's
# screenshots (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The build folder run.sh uses, configured the same: what run.sh compiled is not compiled again.
./scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
./scripts/sanitize.sh thread address
./scripts/fuzz.sh -runs=20000
./scripts/screenshots.sh build
