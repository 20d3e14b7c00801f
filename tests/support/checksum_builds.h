#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "device/byte_sum_builds.h"
#include "device/command_frame.h"
#include "update/region_checksum.h"
#include "update/scrambled_sum_builds.h"

namespace veltro::test {

// One build of the checksum loops, called by name. ThisCpu is the one the program takes here;
// Portable is the one CPUs without AVX2 take, which would otherwise go untested on machines
// that have it; Avx2 runs only where the CPU has it.
struct ChecksumBuild {
    const char* name;
    std::uint32_t (*byteSum)(const std::uint8_t* data, std::size_t length);
    std::uint32_t (*scrambledSum)(const std::uint8_t* padded, std::size_t paddedLength,
                                  std::size_t dataLength, std::uint32_t seed);
    // Asked when a case starts rather than when the table is made, before main.
    bool (*runsHere)();
};

inline bool RunsOnEveryCpu() {
    return true;
}

inline std::uint32_t ByteSumOnThisCpu(const std::uint8_t* data, std::size_t length) {
    return ByteSum(data, length);
}

inline const ChecksumBuild kChecksumBuilds[] = {
    {"ThisCpu", ByteSumOnThisCpu, ScrambledSum, RunsOnEveryCpu},
    {"Portable", ByteSumPortable, ScrambledSumPortable, RunsOnEveryCpu},
#ifdef VELTRO_AVX2_DISPATCH
    {"Avx2", ByteSumAvx2, ScrambledSumAvx2, CpuHasAvx2},
#else
    {"Avx2", nullptr, nullptr, CpuHasAvx2},
#endif
};

class OnEachChecksumBuild : public ::testing::TestWithParam<ChecksumBuild> {
  protected:
    void SetUp() override {
        if (!GetParam().runsHere()) GTEST_SKIP() << "this CPU does not run the AVX2 build";
    }
    const ChecksumBuild& Build() const { return GetParam(); }
};

inline void PrintTo(const ChecksumBuild& build, std::ostream* os) {
    *os << build.name;
}

inline std::string ChecksumBuildName(const ::testing::TestParamInfo<ChecksumBuild>& info) {
    return info.param.name;
}

}  // namespace veltro::test

// Runs every TEST_P of suite, a class derived from OnEachChecksumBuild, on each build.
#define VELTRO_ON_EACH_CHECKSUM_BUILD(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Builds, suite, ::testing::ValuesIn(::veltro::test::kChecksumBuilds), \
                             ::veltro::test::ChecksumBuildName)
