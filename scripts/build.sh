#!/usr/bin/env bash
# Configures the Release build with warnings as errors, the one run.sh and test.sh share, and
# builds the named targets in it (all of them without names). The compiler's output goes to a log
# in the build folder; the console gets a line per step, and the failing command when one fails.
#   scripts/build.sh BUILD_DIR [TARGET...]
# A named target this build does not have (the window where Qt Widgets are missing) is skipped.
# VELTRO_BUILD_JOBS overrides the build jobs (default: one per core).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
jobs="${VELTRO_BUILD_JOBS:-$(nproc)}"
log="$build/build.log"

echo "build: configuring $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRO_WERROR=ON >/dev/null

targets=()
for target in "$@"; do
  if ninja -C "$build" -t query "$target" >/dev/null 2>&1; then
    targets+=("$target")
  else
    echo "build: $target is not part of this build, skipped"
  fi
done
if [ $# -gt 0 ] && [ ${#targets[@]} -eq 0 ]; then
  exit 0
fi

echo "build: compiling ${targets[*]:-everything} with $jobs jobs (output in $log)"
start=$SECONDS
if ! ninja -C "$build" -j"$jobs" "${targets[@]}" >"$log" 2>&1; then
  echo "build: failed; from $log:" >&2
  sed -n '/^FAILED:/,$p' "$log" | head -n 60 >&2
  exit 1
fi
echo "build: done in $((SECONDS - start)) s"
