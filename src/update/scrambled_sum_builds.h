#pragma once

#include <cstddef>
#include <cstdint>

#include "device/cpu_dispatch.h"

namespace veltro {

// The builds of ScrambledSum, each callable by name, with ScrambledSum's arguments. ScrambledSum
// takes the best one this CPU runs; the others are here so that each can be checked on any
// machine that runs it.
std::uint32_t ScrambledSumPortable(const std::uint8_t* padded, std::size_t paddedLength,
                                   std::size_t dataLength, std::uint32_t seed);
#ifdef VELTRO_AVX2_DISPATCH
// Only on a CPU with AVX2 (CpuHasAvx2()).
std::uint32_t ScrambledSumAvx2(const std::uint8_t* padded, std::size_t paddedLength,
                               std::size_t dataLength, std::uint32_t seed);
#endif

}  // namespace veltro
