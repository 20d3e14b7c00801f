#pragma once

// The checksums' hot loops have a second build for AVX2 on x86-64, taken when the CPU has it. The
// choice is made on the first call rather than by the loader (target_clones): a loader-run
// resolver runs before a sanitizer's runtime is up and crashes ThreadSanitizer builds.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRO_AVX2_DISPATCH
#endif

namespace veltro {

// True when this CPU runs the AVX2 builds. Inline, because a sum of a few hundred bytes would
// otherwise pay a call for the choice.
inline bool CpuHasAvx2() {
#ifdef VELTRO_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace veltro
