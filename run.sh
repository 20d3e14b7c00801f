#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs the demo on the simulated device. Without a
# display: a device fresh from the factory is identified, updated from a local update file,
# identified again, then updated over the network from a local update server.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Only the programs the demo runs are built. The build folder is configured exactly as test.sh
# configures it, so that test.sh goes on from these objects instead of compiling them again.
./scripts/build.sh build veltro-cli veltro-demo-server veltro

# With a display, the desktop program in demo mode: a simulated device (plug and unplug it from the
# window's context menu) and a local update server for the version check and online updates.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/gui/veltro ]; then
  exec ./build/src/gui/veltro --simulate --sim-dir build/demo-device-window
fi

cli=./build/veltro-cli
state=build/demo-device
rm -rf "$state"  # every run starts from the factory state

# The local update server publishes this build's version file and a package; version row A of
# every command below points at it.
server_dir=build/demo-server
mkdir -p "$server_dir"
rm -f "$server_dir/port"
./build/veltro-demo-server "$server_dir" > "$server_dir/port" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$server_dir/port" ] && break; sleep 0.1; done
device=(--sim "$state" --version-host "A=127.0.0.1:$(cat "$server_dir/port")")

echo "== the simulated device in $state"
"$cli" "${device[@]}" probe
echo
echo "== identification"
"$cli" "${device[@]}" info
echo
echo "== a local update"
./scripts/make-demo-update.sh "$cli" build/demo.vup 2026-11-01
"$cli" vup info build/demo.vup
"$cli" "${device[@]}" update build/demo.vup --yes
echo
echo "== identification after the update"
"$cli" "${device[@]}" info
echo
echo "== the whole road from the network: version check, download, unpacking, writing"
rm -rf "$state"
"$cli" "${device[@]}" check
"$cli" "${device[@]}" update --online --yes
"$cli" "${device[@]}" info
