#include "update/region_checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "device/byte_order.h"
#include "device/command_frame.h"

// On x86-64 the hot loop has a second build for AVX2, taken when the CPU has it. The choice is
// made on the first call rather than by the loader (target_clones): a loader-run resolver runs
// before a sanitizer's runtime is up and crashes ThreadSanitizer builds.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRO_AVX2_DISPATCH
#endif

namespace veltro {

namespace {

// The scrambler's key changes once per window of 64 words; within a window every word is
// independent of the others.
constexpr std::size_t kWindowWords = 64;

// A plain load on a little-endian host, so that the loops below vectorise.
inline std::uint32_t LoadU32LE(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        return GetU32LE(p);
    }
}

// What WordScrambler stores for a group: bytes 2 and 3 take in bytes 0 and 1, then the key.
inline std::uint32_t Scrambled(std::uint32_t w, std::uint32_t key) {
    return (w ^ (w << 16)) ^ key;
}

struct WindowSums {
    std::uint32_t words;  // the next window's key
    std::uint32_t bytes;
};

// Bytes are added two at a time in the 16-bit halves of one word: a window adds at most
// 64 x 2 x 255 to a half, so no half carries into the other.
inline WindowSums SumWindow(const std::uint8_t* p, std::size_t words, std::uint32_t key) {
    std::uint32_t wordSum = 0;
    std::uint32_t halves = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t stored = Scrambled(LoadU32LE(p + 4 * i), key);
        wordSum += stored;
        halves += (stored & 0x00FF00FFu) + ((stored >> 8) & 0x00FF00FFu);
    }
    return {wordSum, (halves & 0xFFFFu) + (halves >> 16)};
}

// The byte sum of `words` scrambled groups, read in place. Only the key is carried from one
// window to the next, so the words of a window are summed as a vector.
std::uint32_t ScrambledGroupsSum(const std::uint8_t* data, std::size_t words, std::uint32_t key) {
    std::uint32_t sum = 0;
    for (; words >= kWindowWords; words -= kWindowWords, data += 4 * kWindowWords) {
        const WindowSums window = SumWindow(data, kWindowWords, key);
        key = window.words;
        sum += window.bytes;
    }
    return sum + SumWindow(data, words, key).bytes;
}

#ifdef VELTRO_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) std::uint32_t ScrambledGroupsSumAvx2(
    const std::uint8_t* data, std::size_t words, std::uint32_t key) {
    return ScrambledGroupsSum(data, words, key);
}
#endif

std::uint32_t ScrambledGroupsSumOnThisCpu(const std::uint8_t* data, std::size_t words,
                                          std::uint32_t key) {
#ifdef VELTRO_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return ScrambledGroupsSumAvx2(data, words, key);
#endif
    return ScrambledGroupsSum(data, words, key);
}

}  // namespace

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
    // A data tail of 1 to 3 bytes is not scrambled; it adds to the sum as the padding does.
    const std::size_t groups = std::min(dataLength, paddedLength) / 4;
    const std::size_t plainFrom = 4 * groups;
    return ScrambledGroupsSumOnThisCpu(padded, groups, seed) +
           ByteSum(padded + plainFrom, paddedLength - plainFrom);
}

std::size_t PaddedLength(std::size_t length) {
    return (length + 255) / 256 * 256;
}

void PadTo256(std::vector<std::uint8_t>& data) {
    data.resize(PaddedLength(data.size()), 0xFF);
}

}  // namespace veltro
