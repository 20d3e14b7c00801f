#include "update/region_checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "device/byte_order.h"
#include "device/byte_sum_builds.h"
#include "device/command_frame.h"
#include "update/scrambled_sum_builds.h"

#ifdef VELTRO_AVX2_DISPATCH
#include <immintrin.h>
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
// The stored words of 8 groups under one key.
__attribute__((target("avx2"))) inline __m256i StoredWords(const std::uint8_t* p, __m256i keys) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_xor_si256(_mm256_xor_si256(w, _mm256_slli_epi32(w, 16)), keys);
}

// The sum of all 8 lanes, left in every lane: the next window's key is then ready to use
// without a trip through a general register and back, which is most of the window-to-window
// latency this loop is bound by.
__attribute__((target("avx2"))) inline __m256i TotalInEveryLane(__m256i v) {
    v = _mm256_add_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

__attribute__((target("avx2"))) std::uint32_t ScrambledGroupsSumAvx2(const std::uint8_t* data,
                                                                     std::size_t words,
                                                                     std::uint32_t key) {
    constexpr std::size_t kWordsPerVector = 8;
    const __m256i zero = _mm256_setzero_si256();
    __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
    __m256i byteSums = zero;  // four 64-bit lanes: they cannot overflow on any real length
    for (; words >= kWindowWords; words -= kWindowWords, data += 4 * kWindowWords) {
        __m256i stored[kWindowWords / kWordsPerVector];
        for (std::size_t j = 0; j < std::size(stored); ++j) {
            stored[j] = StoredWords(data + 4 * kWordsPerVector * j, keys);
            byteSums = _mm256_add_epi64(byteSums, _mm256_sad_epu8(stored[j], zero));
        }
        // A tree, not a chain, keeps the additions the next key waits for few.
        for (std::size_t width = std::size(stored) / 2; width > 0; width /= 2) {
            for (std::size_t j = 0; j < width; ++j) {
                stored[j] = _mm256_add_epi32(stored[j], stored[j + width]);
            }
        }
        keys = TotalInEveryLane(stored[0]);
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), byteSums);
    const auto sum = static_cast<std::uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    const auto lastKey = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(keys));
    return sum + SumWindow(data, words, lastKey).bytes;
}
#endif

// A data tail of 1 to 3 bytes is not scrambled; it adds to the sum as the padding does.
std::size_t ScrambledGroups(std::size_t paddedLength, std::size_t dataLength) {
    return std::min(dataLength, paddedLength) / 4;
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

std::uint32_t ScrambledSumPortable(const std::uint8_t* padded, std::size_t paddedLength,
                                   std::size_t dataLength, std::uint32_t seed) {
    const std::size_t groups = ScrambledGroups(paddedLength, dataLength);
    return ScrambledGroupsSum(padded, groups, seed) +
           ByteSumPortable(padded + 4 * groups, paddedLength - 4 * groups);
}

#ifdef VELTRO_AVX2_DISPATCH
std::uint32_t ScrambledSumAvx2(const std::uint8_t* padded, std::size_t paddedLength,
                               std::size_t dataLength, std::uint32_t seed) {
    const std::size_t groups = ScrambledGroups(paddedLength, dataLength);
    return ScrambledGroupsSumAvx2(padded, groups, seed) +
           ByteSumAvx2(padded + 4 * groups, paddedLength - 4 * groups);
}
#endif

std::uint32_t ScrambledSum(const std::uint8_t* padded, std::size_t paddedLength,
                           std::size_t dataLength, std::uint32_t seed) {
#ifdef VELTRO_AVX2_DISPATCH
    if (CpuHasAvx2()) return ScrambledSumAvx2(padded, paddedLength, dataLength, seed);
#endif
    return ScrambledSumPortable(padded, paddedLength, dataLength, seed);
}

std::size_t PaddedLength(std::size_t length) {
    return (length + 255) / 256 * 256;
}

void PadTo256(std::vector<std::uint8_t>& data) {
    data.resize(PaddedLength(data.size()), kPadByte);
}

}  // namespace veltro
