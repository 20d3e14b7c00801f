#!/usr/bin/env bash
# Builds the core and integration test programs with a sanitizer and runs them:
#   scripts/sanitize.sh thread     ThreadSanitizer, in build-tsan/
#   scripts/sanitize.sh address    AddressSanitizer with UndefinedBehaviorSanitizer, in build-asan/
# Without arguments it runs both, one after the other. Every finding fails its test. The desktop
# program and its tests are left out: Qt's Widgets are not built with the sanitizers, and the
# window drives the same core that these tests cover.
# VELTRO_SANITIZE_JOBS overrides the build jobs (default: one per core), VELTRO_SANITIZE_CXX the
# compiler (default: clang++, which builds these trees faster than g++; docs/performance.md).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VELTRO_SANITIZE_JOBS:-$(nproc)}"
compiler="${VELTRO_SANITIZE_CXX:-clang++}"
suppressions="$root/tests/sanitizers"

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(thread address)

# One program per folder under tests/unit/, as tests/CMakeLists.txt makes them.
tests=(test_integration)
for dir in "$root"/tests/unit/*/; do
  tests+=("test_$(basename "$dir")")
done

# A suppression file is passed only where one exists; each entry says why it is there.
suppress() {
  local file="$suppressions/$1.supp"
  [ -f "$file" ] && printf ' suppressions=%s' "$file"
  return 0
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    thread)
      build="$root/build-tsan"
      # The integration tests run veltro-cli, whose threads hand their work to the main one
      # through the core's own host: all of it is built with the sanitizer.
      targets=("${tests[@]}" veltro-cli)
      select=()
      ;;
    address)
      build="$root/build-asan"
      # An integration test runs veltro-cli, which inherits the sanitizer's options.
      targets=("${tests[@]}" veltro-cli)
      select=()
      ;;
    *) echo "sanitize.sh: thread or address, not '$kind'" >&2; exit 2 ;;
  esac
  start=$SECONDS
  # -O1 without NDEBUG: quicker to build than Release, keeps assertions, and the stacks stay
  # close to the source (lines only, see cmake/Sanitizers.cmake). Warnings stay warnings: with
  # the sanitizers g++ 12 warns falsely inside libstdc++'s <regex>; the Release build of test.sh
  # holds our code to -Werror.
  # A unity build: each target's files are compiled eight at a time as one unit, so the headers
  # and the templates they share are parsed, instrumented and optimised once per unit rather than
  # once per file (docs/performance.md). The Release build keeps one object per file for the
  # product's own code, which holds each of its files to including what it uses.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVELTRO_SANITIZE="$kind" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 \
    -DVELTRO_BUILD_BENCH=OFF -DVELTRO_BUILD_GUI=OFF >/dev/null
  ninja -C "$build" -j"$jobs" "${targets[@]}"
  built=$SECONDS

  # The user's own options come last, so they win.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1$(suppress tsan) ${TSAN_OPTIONS:-}" \
  ASAN_OPTIONS="detect_leaks=1 detect_stack_use_after_return=1 check_initialization_order=1 strict_init_order=1 ${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="$(suppress lsan) ${LSAN_OPTIONS:-}" \
  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1$(suppress ubsan) ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$build" -L '^(unit|integration)$' "${select[@]}" \
      --output-on-failure -j"$(nproc)"

  echo "sanitize.sh: $kind: built in $((built - start)) s, tests ran in $((SECONDS - built)) s"
done
