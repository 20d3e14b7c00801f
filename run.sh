#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs the demo on the simulated device: a device
# fresh from the factory is identified, updated from a local update file and identified again.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

cli=./build/veltro-cli
state=build/demo-device
rm -rf "$state"  # every run starts from the factory state

echo "== the simulated device in $state"
"$cli" --sim "$state" probe
echo
echo "== identification"
"$cli" --sim "$state" info
echo
echo "== a local update"
./scripts/make-demo-update.sh "$cli" build/demo.vup 2026-12-01
"$cli" vup info build/demo.vup
"$cli" --sim "$state" update build/demo.vup --yes
echo
echo "== identification after the update"
"$cli" --sim "$state" info
