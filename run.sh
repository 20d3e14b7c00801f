#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs the demo on the simulated device. Without a
# display: a device fresh from the factory is identified, updated from a local update file,
# identified again, then updated over the network from a local update server.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

# With a display, the desktop program in demo mode: a simulated device (plug and unplug it from the
# window's context menu) and a local update server for the version check and online updates.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/gui/veltro ]; then
  exec ./build/src/gui/veltro --simulate --sim-dir build/demo-device-window
fi

cli=./build/veltro-cli
state=build/demo-device
rm -rf "$state"  # every run starts from the factory state

echo "== the simulated device in $state"
"$cli" --sim "$state" probe
echo
echo "== identification"
"$cli" --sim "$state" --version-host "A=127.0.0.1:$port" info
echo
echo "== a local update"
./scripts/make-demo-update.sh "$cli" build/demo.vup 2026-12-01
"$cli" vup info build/demo.vup
"$cli" --sim "$state" update build/demo.vup --yes
echo
echo "== identification after the update"
"$cli" --sim "$state" --version-host "A=127.0.0.1:$port" info
echo
echo "== the whole road from the network: version check, download, unpacking, writing"
rm -rf "$state"
server_dir=build/demo-server
mkdir -p "$server_dir"
./build/veltro-demo-server "$server_dir" > "$server_dir/port" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$server_dir/port" ] && break; sleep 0.1; done
port=$(cat "$server_dir/port")
"$cli" --sim "$state" --version-host "A=127.0.0.1:$port" check
"$cli" --sim "$state" --version-host "A=127.0.0.1:$port" update --online --yes
"$cli" --sim "$state" --version-host "A=127.0.0.1:$port" info
