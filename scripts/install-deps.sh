#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Veltro need. Idempotent:
# packages already present are left alone, and apt is not touched when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libhidapi-dev libudev-dev libdbus-1-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  7zip libarchive-tools unar
  # The sanitizer builds and the fuzz targets need clang's runtimes, which clang only recommends.
  clang libclang-rt-dev
  fonts-wqy-microhei xvfb xauth dbus python3
  lintian nginx-light
  # The Windows build (scripts/build-windows.sh): the cross compiler, wine to run its tests,
  # GoogleTest's sources to cross-build, zip and unzip for the download. Its window tests run on
  # the Xvfb above.
  g++-mingw-w64-x86-64-posix wine64 googletest zip unzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: nothing is missing"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "missing packages: ${missing[*]}; run as root" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive

# apt and dpkg print hundreds of lines; each step shows one line here and the whole of it goes
# to the log, which a failure names.
log=${VELTRO_INSTALL_LOG:-${TMPDIR:-/tmp}/veltro-install-deps.log}
: >"$log"
step() {
  local what=$1
  shift
  echo "install-deps: $what"
  if ! "$@" >>"$log" 2>&1; then
    echo "install-deps: failed: $what; apt's output is in $log" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
}
step "updating the package lists" $SUDO apt-get update
step "installing ${missing[*]}" \
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
echo "install-deps: done (apt's output is in $log)"
