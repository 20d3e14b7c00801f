#!/usr/bin/env bash
# Cross-builds Veltro for 64-bit Windows with Debian's mingw-w64 into build-windows/, packs
# build-windows/veltro-windows.zip (veltro.exe, veltro-cli.exe, README-windows.txt, LICENSE) and
# runs the cross-built tests under wine64, those of the window on an Xvfb server of their own.
# Installs what it needs from Debian first (the cross compiler, wine64, GoogleTest's sources,
# Python for the window's artwork, Xvfb, zip). Idempotent: packages already present are left
# alone, the build folder and wine's prefix are reused.
#   VELTRO_WINDOWS_BUILD  the build folder (default build-windows/ in the source tree)
#   VELTRO_WINDOWS_JOBS   build jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELTRO_WINDOWS_BUILD:-$root/build-windows}"
jobs="${VELTRO_WINDOWS_JOBS:-2}"

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest python3 xvfb zip unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "missing packages: ${missing[*]}; run as root" >&2; exit 1; }
    SUDO=sudo
  fi
  log="${TMPDIR:-/tmp}/veltro-build-windows-apt.log"
  echo "build-windows: installing ${missing[*]} (apt's output is in $log)"
  if ! { $SUDO apt-get update && DEBIAN_FRONTEND=noninteractive \
      $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    echo "build-windows: apt failed; see $log" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake"
fi
ninja -C "$build" -j "$jobs"

# The zip a Windows user downloads: the program, what it is and how to run it, the licence. The
# program must run alone: it links everything but the system's own DLLs, and nothing else
# goes beside it.
zip_file="$build/veltro-windows.zip"
rm -f "$zip_file"
zip -q -j "$zip_file" "$build/veltro.exe" "$build/veltro-cli.exe" \
  "$root/packaging/windows/README-windows.txt" "$root/LICENSE"
bash "$root/scripts/check-windows-zip.sh" "$zip_file"

# wine keeps its own Windows installation in a prefix: one inside the build folder, made once,
# so that the tests touch nothing of the user's (the tests name the same prefix themselves). No
# display: the tests that open windows start an X server of their own (tests/windows/
# with_display.sh).
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or Gecko into the prefix
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine
# One wine server and one set of wine's own services for all the test programs. Started here,
# with their output away from ctest's: a service that a test program started would hold that
# program's output open, and ctest would wait for it to end. The server ends with this script,
# or a minute after its last program if the script is killed.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "build-windows: making wine's prefix in $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
fi
# A server already running for the prefix (a run a minute ago) refuses to start a second one
# (status 2); the programs then use that one.
"$wine/wineserver" -p60 || [ $? = 2 ]
trap '"$wine/wineserver" -k 2>/dev/null || true' EXIT
"$wine/wine64" wineboot --init </dev/null >/dev/null 2>&1
# Two test programs per core: under wine much of their time is wine waiting on its server.
ctest --test-dir "$build" -L windows --output-on-failure -j"$(($(nproc) * 2))"
