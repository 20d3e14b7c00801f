#!/usr/bin/env bash
# Builds the update-file fuzz target with clang in build-fuzz/, writes its seed corpus with the
# update-file writer and runs it. Arguments go to libFuzzer:
#   scripts/fuzz.sh -runs=20000            a smoke run (CI)
#   scripts/fuzz.sh -max_total_time=600    ten minutes
# Without arguments it runs for 60 seconds. Inputs that add coverage are kept in
# build-fuzz/fuzz-corpus/read_trailer/; a crashing input is written to build-fuzz/fuzz-artifacts/.
# VELTRO_FUZZ_BUILD_DIR and VELTRO_FUZZ_JOBS override the build folder and the build jobs.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELTRO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VELTRO_FUZZ_JOBS:-2}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (apt-get install -y clang)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRO_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j"$jobs" fuzz_read_trailer make_read_trailer_seeds

seeds="$build/fuzz-seeds/read_trailer"
corpus="$build/fuzz-corpus/read_trailer"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/tests/fuzz/make_read_trailer_seeds" "$seeds"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(-max_total_time=60)
exec "$build/tests/fuzz/fuzz_read_trailer" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${args[@]}" "$corpus" "$seeds"
