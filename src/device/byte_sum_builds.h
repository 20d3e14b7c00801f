#pragma once

#include <cstddef>
#include <cstdint>

#include "device/cpu_dispatch.h"

namespace veltro {

// The builds of ByteSum, each callable by name. ByteSum takes the best one this CPU runs; the
// others are here so that each can be checked on any machine that runs it.
std::uint32_t ByteSumPortable(const std::uint8_t* data, std::size_t length);
#ifdef VELTRO_AVX2_DISPATCH
// Only on a CPU with AVX2 (CpuHasAvx2()).
std::uint32_t ByteSumAvx2(const std::uint8_t* data, std::size_t length);
#endif

}  // namespace veltro
