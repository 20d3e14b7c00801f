#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs them: every target in turn, or the
# one named first. The other arguments go to libFuzzer:
#   scripts/fuzz.sh -runs=20000                        a smoke run of each target (CI)
#   scripts/fuzz.sh version_file -max_total_time=600   ten minutes of one target
# Without libFuzzer arguments each runs for 60 seconds. Targets: read_trailer (the update file),
# version_file (the version file and the names taken from it), settings_record (the radar settings
# record: its layout and the configuration form built on it), device_json (the simulated device's
# device.json). Inputs that add coverage are kept
# in build-fuzz/fuzz-corpus/TARGET/; a crashing input is written to build-fuzz/fuzz-artifacts/.
# VELTRO_FUZZ_BUILD_DIR and VELTRO_FUZZ_JOBS override the build folder and the build jobs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELTRO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VELTRO_FUZZ_JOBS:-$(nproc)}"
all_targets=(read_trailer version_file settings_record device_json report_descriptor)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (apt-get install -y clang)" >&2
  exit 1
fi

targets=("${all_targets[@]}")
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  targets=("$1")
  shift
fi
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(-max_total_time=60)

# Lines and function names (-g1) are all a crash's stack needs; full debug information costs a
# third more compile time (docs/performance.md).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DVELTRO_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j"$jobs" "${targets[@]/#/fuzz_}" make_read_trailer_seeds

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Seeds of one target: made by the update-file writer, so they follow the build's trailer key,
# or kept in tests/fuzz/seeds/.
seeds_of() {
  local seeds="$build/fuzz-seeds/$1"
  rm -rf "$seeds"
  mkdir -p "$seeds"
  case "$1" in
    read_trailer) "$build/tests/fuzz/make_read_trailer_seeds" "$seeds" ;;
    *) cp "$root/tests/fuzz/seeds/$1/"* "$seeds/" ;;
  esac
  echo "$seeds"
}

for target in "${targets[@]}"; do
  case "$target" in
    read_trailer) max_len=8192 ;;
    *) max_len=1024 ;;
  esac
  seeds="$(seeds_of "$target")"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz.sh: $target" >&2
  "$build/tests/fuzz/fuzz_$target" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${args[@]}" "$corpus" "$seeds"
done
