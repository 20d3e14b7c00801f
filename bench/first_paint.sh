#!/usr/bin/env bash
# Time from starting `veltro` until its window is mapped on an X display, in normal and in demo
# mode (the demo's package is packed after the window appears). Runs under xvfb-run; the version
# rows point at loopback so nothing leaves this machine.
# usage: bench/first_paint.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"
veltro="$(realpath "$build/src/gui/veltro")"
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$0" "$build" "$runs"; fi
for row in A B C D E; do export "VELTRO_VERSION_HOST_$row=127.0.0.1:9"; done
export XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Milliseconds until a viewable window of the process shows up in the window tree.
time_one() {
  local start now pid
  start=$(date +%s%N)
  "$veltro" "$@" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '数据更新服务\|"Update"'; do sleep 0.01; done
  now=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $(((now - start) / 1000000))
}

for mode in normal demo; do
  args=()
  [ "$mode" = demo ] && args=(--simulate --sim-dir "$XDG_RUNTIME_DIR/device")
  times=()
  for _ in $(seq "$runs"); do times+=("$(time_one "${args[@]}")"); done
  echo "$mode: first window ms: ${times[*]}"
done
