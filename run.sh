#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs the demo on the simulated device.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
state=build/demo-device
echo "== simulated device in $state"
./build/veltro-cli --sim "$state" probe
