#pragma once

// The checksums' hot loops have a second build for AVX2 on x86-64, taken when the CPU has it. The
// choice is made on the first call rather than by the loader (target_clones): a loader-run
// resolver runs before a sanitizer's runtime is up and crashes ThreadSanitizer builds.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRO_AVX2_DISPATCH
#endif

namespace veltro {

// True when the AVX2 builds are to run: the CPU has AVX2 and the portable builds are not forced.
bool UseAvx2Builds();

// Makes the checksums run their portable builds (true), as on a CPU without AVX2, or the best
// builds for this CPU again (false). Tests use it to check the portable builds on any machine.
void ForcePortableBuilds(bool portable);

}  // namespace veltro
