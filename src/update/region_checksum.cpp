#include "update/region_checksum.h"

#include <algorithm>
#include <array>

#include "device/byte_order.h"
#include "device/command_frame.h"

namespace veltro {

void WordScrambler::Run(std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::uint8_t* g = data + i;
        g[2] ^= g[0];
        g[3] ^= g[1];
        const std::uint32_t stored = GetU32LE(g) ^ key;
        PutU32LE(g, stored);
        accumulator += stored;
        position += 4;
        if (position == 256) {
            key = accumulator;
            position = 0;
            accumulator = 0;
        }
    }
}

std::uint32_t ScrambledSum(const std::uint8_t* padded, std::size_t paddedLength,
                           std::size_t dataLength, std::uint32_t seed) {
    dataLength = std::min(dataLength, paddedLength);
    // The copy is scrambled a chunk at a time: a region can be megabytes, and the scrambler's
    // state carries over between chunks whose size is a multiple of 4.
    std::array<std::uint8_t, 4096> chunk;
    WordScrambler scrambler(seed);
    std::uint32_t sum = 0;
    for (std::size_t done = 0; done < dataLength;) {
        const std::size_t n = std::min(chunk.size(), dataLength - done);
        std::copy_n(padded + done, n, chunk.begin());
        scrambler.Run(chunk.data(), n);
        sum += ByteSum(chunk.data(), n);
        done += n;
    }
    return sum + ByteSum(padded + dataLength, paddedLength - dataLength);
}

std::size_t PaddedLength(std::size_t length) {
    return (length + 255) / 256 * 256;
}

void PadTo256(std::vector<std::uint8_t>& data) {
    data.resize(PaddedLength(data.size()), 0xFF);
}

}  // namespace veltro
