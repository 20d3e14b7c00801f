#pragma once

#include <atomic>

// The checksums' hot loops have a second build for AVX2 on x86-64, taken when the CPU has it. The
// choice is made on the first call rather than by the loader (target_clones): a loader-run
// resolver runs before a sanitizer's runtime is up and crashes ThreadSanitizer builds.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRO_AVX2_DISPATCH
#endif

namespace veltro {

namespace cpu_dispatch_detail {
inline std::atomic<bool> portableForced{false};
}

// True when the AVX2 builds are to run: the CPU has AVX2 and the portable builds are not forced.
// Inline, because a sum of a few hundred bytes would otherwise pay a call for the choice.
inline bool UseAvx2Builds() {
#ifdef VELTRO_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !cpu_dispatch_detail::portableForced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Makes the checksums run their portable builds (true), as on a CPU without AVX2, or the best
// builds for this CPU again (false). Tests use it to check the portable builds on any machine.
inline void ForcePortableBuilds(bool portable) {
    cpu_dispatch_detail::portableForced.store(portable, std::memory_order_relaxed);
}

}  // namespace veltro
