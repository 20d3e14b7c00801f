#!/usr/bin/env bash
# Renders the desktop program's main window in its states (no device, connecting, identified,
# updating, success box, updated), the configuration dialog in both layouts and with a long record,
# the file dialog, and the window and the long record's dialog as they fit a small screen (1280x800
# at 200 %) to PNG files in docs/screenshots/, with the simulated device.
# usage: scripts/screenshots.sh [BUILD_DIR]     (default: build)
# Needs a display: under X it uses it; otherwise it runs itself under xvfb-run when installed,
# and falls back to Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
tool="$build/src/gui/veltro-screenshots"
if [ ! -x "$tool" ]; then
  cmake --build "$build" --target veltro-screenshots
fi
out=docs/screenshots
mkdir -p "$out"

if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}" "$tool" "$out"
elif command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$tool" "$out"
else
  QT_QPA_PLATFORM=offscreen "$tool" "$out"
fi
