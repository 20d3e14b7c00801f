#!/usr/bin/env bash
# Makes the screenshots of the Windows window, veltro.exe, under wine: the window identified
# with a file chosen, the configuration dialog, the about box, an update writing, its success
# box and the window updated, on a simulated device, as docs/screenshots/windows-*.png.
# usage: scripts/windows-screenshots.sh [BUILD_DIR]   (default build-windows, made by
#        scripts/build-windows.sh)
# The window runs in wine's virtual desktop, where wine draws the frames itself, on an Xvfb
# server of its own. Wine has neither Microsoft YaHei nor Tahoma: its prefix is told to draw both
# with WenQuanYi Micro Hei (Debian fonts-wqy-microhei), so that the Chinese texts show.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build-windows}" && pwd)"
ninja -C "$build" veltro window_screenshots

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
for face in "Microsoft YaHei" "Tahoma"; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" \
    /f >/dev/null 2>&1
done

work="$(mktemp -d "${TMPDIR:-/tmp}/veltro-windows-shots-XXXXXX")"
trap 'rm -rf "$work"' EXIT
bash tests/windows/with_display.sh "$wine" explorer /desktop=veltro,760x640 \
  "$build/tests/windows/window_screenshots.exe" "$build/veltro.exe" "Z:${work//\//\\}"
for bmp in "$work"/*.bmp; do
  name="$(basename "${bmp%.bmp}")"
  python3 src/win/artwork.py png "$bmp" "docs/screenshots/windows-$name.png"
  echo "docs/screenshots/windows-$name.png"
done
