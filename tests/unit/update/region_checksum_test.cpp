#include "update/region_checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "build_settings.h"
#include "device/command_frame.h"
#include "support/checksum_builds.h"

namespace veltro {
namespace {

// The checksum as the firmware documents it, written out one step at a time and independent of
// the code under test: scramble a copy group by group, then add up its bytes and the padding.
std::uint32_t ReferenceScrambledSum(const std::vector<std::uint8_t>& padded, std::size_t dataLength,
                                    std::uint32_t seed) {
    std::vector<std::uint8_t> copy(padded.begin(), padded.begin() + dataLength);
    std::uint32_t key = seed;
    std::uint32_t position = 0;
    std::uint32_t accumulator = 0;
    for (std::size_t g = 0; g + 4 <= copy.size(); g += 4) {
        const std::uint8_t b0 = copy[g];
        const std::uint8_t b1 = copy[g + 1];
        const std::uint8_t b2 = copy[g + 2] ^ b0;
        const std::uint8_t b3 = copy[g + 3] ^ b1;
        std::uint32_t value = std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 |
                              std::uint32_t{b3} << 24;
        value ^= key;
        for (int i = 0; i < 4; ++i) copy[g + i] = static_cast<std::uint8_t>(value >> (8 * i));
        accumulator += value;
        position += 4;
        if (position == 256) {
            key = accumulator;
            position = 0;
            accumulator = 0;
        }
    }
    std::uint32_t sum = 0;
    for (std::uint8_t b : copy) sum += b;
    for (std::size_t i = dataLength; i < padded.size(); ++i) sum += padded[i];
    return sum;
}

std::vector<std::uint8_t> RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::vector<std::uint8_t> PaddedRandom(std::size_t length, unsigned seed) {
    std::vector<std::uint8_t> bytes = RandomBytes(length, seed);
    bytes.resize((length + 255) / 256 * 256, 0xFF);
    return bytes;
}

// ---- ScrambledSum ------------------------------------------------------------------------------

// Four bytes 01 02 03 04 become 01 02 02 06, read as 0x06020201, XOR the seed 0x5A3C96E1 gives
// 0x5C3E94E0, whose bytes add up to 526; the 252 padding bytes add 252 x 255.
TEST(ScrambledSumTest, WorkedByHand) {
    std::vector<std::uint8_t> data = {0x01, 0x02, 0x03, 0x04};
    data.resize(256, 0xFF);
    EXPECT_EQ(ScrambledSum(data.data(), 4, 4, 0x5A3C96E1), 526u);
    EXPECT_EQ(ScrambledSum(data.data(), 256, 4, 0x5A3C96E1), 526u + 252u * 255u);
}

class ScrambledSumLengthTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScrambledSumLengthTest, MatchesTheReference) {
    const std::size_t length = GetParam();
    const std::vector<std::uint8_t> padded = PaddedRandom(length, static_cast<unsigned>(length));
    const std::vector<std::uint8_t> before = padded;
    for (std::uint32_t seed : {settings::kSumSeed, 0u, 0xFFFFFFFFu, 0x12345678u}) {
        EXPECT_EQ(ScrambledSum(padded.data(), padded.size(), length, seed),
                  ReferenceScrambledSum(padded, length, seed))
            << "seed 0x" << std::hex << seed;
    }
    EXPECT_EQ(padded, before);  // computed on a copy
}

// Not and are multiples of 4; on both sides of every 256-byte key change; across the 4096-byte
// pieces in which the code works.
INSTANTIATE_TEST_SUITE_P(Lengths, ScrambledSumLengthTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 7, 8, 252, 253, 255, 256, 257, 259,
                                           260, 511, 512, 513, 700, 1023, 1024, 4093, 4096, 4099,
                                           4100, 8191, 8192, 8196, 10001, 65536 + 3));

// Every data length up to four windows, each with the padding PadTo256 gives, with no padding,
// and with data reaching past the padded length (it counts only up to there): the window
// boundary, the 1 to 3 unscrambled tail bytes and the padding sum must all line up.
class ScrambledSumBuildTest : public test::OnEachChecksumBuild {};

TEST_P(ScrambledSumBuildTest, EveryLengthUpTo1024MatchesTheReference) {
    const std::vector<std::uint8_t> source = RandomBytes(1024 + 256, 11);
    for (std::size_t length = 0; length <= 1024; ++length) {
        for (const std::size_t padded : {PaddedLength(length), length}) {
            const std::vector<std::uint8_t> region(source.begin(), source.begin() + padded);
            for (std::uint32_t seed : {settings::kSumSeed, 0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
                const std::uint32_t expected = ReferenceScrambledSum(region, length, seed);
                EXPECT_EQ(Build().scrambledSum(region.data(), padded, length, seed), expected)
                    << "length " << length << " padded " << padded << " seed 0x" << std::hex
                    << seed;
                EXPECT_EQ(
                    Build().scrambledSum(region.data(), padded, padded + 1 + length % 7, seed),
                    ReferenceScrambledSum(region, padded, seed))
                    << "data past the padded length " << padded;
            }
        }
    }
}

// Megabytes read from every start offset within a word: the vector loads must not depend on
// where the buffer begins.
TEST_P(ScrambledSumBuildTest, LargeBuffersAtUnalignedStarts) {
    const std::vector<std::uint8_t> source = RandomBytes((3u << 20) + 1024 + 8, 12);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        const std::size_t length = (3u << 20) + 257 + offset * 37;
        const std::vector<std::uint8_t> region(source.begin() + offset,
                                               source.begin() + offset + PaddedLength(length));
        EXPECT_EQ(Build().scrambledSum(source.data() + offset, region.size(), length, 0x0BADF00Du),
                  ReferenceScrambledSum(region, length, 0x0BADF00Du))
            << "offset " << offset;
    }
}

VELTRO_ON_EACH_CHECKSUM_BUILD(ScrambledSumBuildTest);

TEST(ScrambledSumTest, DefaultSeedIsSumSeed) {
    const std::vector<std::uint8_t> padded = PaddedRandom(1000, 1);
    EXPECT_EQ(ScrambledSum(padded.data(), padded.size(), 1000),
              ReferenceScrambledSum(padded, 1000, settings::kSumSeed));
}

// After 256 bytes the key is what the first 64 words added up to, so a change in the first
// window reaches the words of the second window too, not only its own word.
TEST(ScrambledSumTest, KeyChangeCarriesEarlierBytesForward) {
    std::vector<std::uint8_t> a(512, 0x00);
    std::vector<std::uint8_t> b = a;
    b[0] = 0x01;
    std::vector<std::uint8_t> sa = a, sb = b;
    WordScrambler(0).Run(sa.data(), sa.size());
    WordScrambler(0).Run(sb.data(), sb.size());
    EXPECT_NE(sa[0], sb[0]);
    EXPECT_TRUE(std::equal(sa.begin() + 4, sa.begin() + 256, sb.begin() + 4));
    EXPECT_FALSE(std::equal(sa.begin() + 256, sa.end(), sb.begin() + 256));
    // Second window: every word is XORed with the new key, the sum of the first window's words.
    std::uint32_t firstWindow = 0;
    for (int g = 0; g < 256; g += 4) {
        firstWindow += std::uint32_t{sb[g]} | std::uint32_t{sb[g + 1]} << 8 |
                       std::uint32_t{sb[g + 2]} << 16 | std::uint32_t{sb[g + 3]} << 24;
    }
    const std::uint32_t word256 = std::uint32_t{sb[256]} | std::uint32_t{sb[257]} << 8 |
                                  std::uint32_t{sb[258]} << 16 | std::uint32_t{sb[259]} << 24;
    EXPECT_EQ(word256, firstWindow);  // zeros XOR key
}

TEST(WordScramblerTest, TailOfOneToThreeBytesStaysAsItIs) {
    for (std::size_t tail = 1; tail <= 3; ++tail) {
        const std::vector<std::uint8_t> original = RandomBytes(8 + tail, 5);
        std::vector<std::uint8_t> scrambled = original;
        WordScrambler().Run(scrambled.data(), scrambled.size());
        EXPECT_FALSE(std::equal(original.begin(), original.begin() + 8, scrambled.begin()));
        EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), scrambled.begin() + 8))
            << tail << " tail bytes";
    }
}

TEST(WordScramblerTest, StateCarriesAcrossRuns) {
    const std::vector<std::uint8_t> original = RandomBytes(1024, 6);
    std::vector<std::uint8_t> once = original;
    WordScrambler().Run(once.data(), once.size());
    std::vector<std::uint8_t> inPieces = original;
    WordScrambler scrambler;
    scrambler.Run(inPieces.data(), 260);
    scrambler.Run(inPieces.data() + 260, 500);
    scrambler.Run(inPieces.data() + 760, 264);
    EXPECT_EQ(inPieces, once);
}

// ---- Padding -----------------------------------------------------------------------------------

class PaddingSumTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PaddingSumTest, PaddingAdds255PerByte) {
    const std::size_t length = GetParam();
    std::vector<std::uint8_t> region = RandomBytes(length, 7);
    PadTo256(region);
    const std::size_t padding = region.size() - length;
    EXPECT_EQ(ScrambledSum(region.data(), region.size(), length) -
                  ScrambledSum(region.data(), length, length),
              static_cast<std::uint32_t>(255 * padding));
}

INSTANTIATE_TEST_SUITE_P(Lengths, PaddingSumTest,
                         ::testing::Values(1, 4, 255, 256, 257, 700, 5001));

struct PadCase {
    std::size_t length;
    std::size_t padded;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.length << " -> " << c.padded;
}

class PadTo256Test : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadTo256Test, FillsWithFFToWholeBlocks) {
    const PadCase& c = GetParam();
    const std::vector<std::uint8_t> original = RandomBytes(c.length, 8);
    std::vector<std::uint8_t> region = original;
    PadTo256(region);
    ASSERT_EQ(region.size(), c.padded);
    EXPECT_EQ(PaddedLength(c.length), c.padded);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), region.begin()));
    EXPECT_EQ(static_cast<std::size_t>(std::count(region.begin() + c.length, region.end(), 0xFF)),
              c.padded - c.length);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PadTo256Test,
                         ::testing::Values(PadCase{0, 0}, PadCase{1, 256}, PadCase{255, 256},
                                           PadCase{256, 256}, PadCase{257, 512},
                                           PadCase{0x522000, 0x522000},
                                           PadCase{0x521F01, 0x522000}));

}  // namespace
}  // namespace veltro
