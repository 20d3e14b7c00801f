/*
 * Decides whether the AVX2 builds run: the CPU must support AVX2, checked once on the first call,
 * and ForcePortableBuilds must not have forced the portable builds.
 */
#include "device/cpu_dispatch.h"

#include <atomic>

namespace veltro {

namespace {
std::atomic<bool> portableForced{false};
}

bool UseAvx2Builds() {
#ifdef VELTRO_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !portableForced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void ForcePortableBuilds(bool portable) {
    portableForced.store(portable, std::memory_order_relaxed);
}

}  // namespace veltro
