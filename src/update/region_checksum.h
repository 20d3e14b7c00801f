#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "build_settings.h"

namespace veltro {

// The firmware's word scrambler. Its state is set afresh for every checksum.
class WordScrambler {
  public:
    explicit WordScrambler(std::uint32_t seed = settings::kSumSeed) : key(seed) {}
    // Scrambles every complete 4-byte group in place; a tail of 1 to 3 bytes stays as it is.
    void Run(std::uint8_t* data, std::size_t length);

  private:
    std::uint32_t key;
    std::uint32_t position = 0;
    std::uint32_t accumulator = 0;
};

// Data checksum of scrambled writes: ByteSum of the scrambled first dataLength bytes plus the
// byte sum of the padding bytes dataLength..paddedLength-1. The buffer is not changed.
std::uint32_t ScrambledSum(const std::uint8_t* padded, std::size_t paddedLength,
                           std::size_t dataLength, std::uint32_t seed = settings::kSumSeed);

// What a region is padded with up to a multiple of 256 bytes: erased flash.
inline constexpr std::uint8_t kPadByte = 0xFF;

// Extends data with kPadByte to the next multiple of 256 bytes (a multiple stays as it is).
void PadTo256(std::vector<std::uint8_t>& data);
std::size_t PaddedLength(std::size_t length);

}  // namespace veltro
