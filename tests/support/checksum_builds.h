#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "device/cpu_dispatch.h"

namespace veltro::test {

// The builds of the checksum loops a case runs on: the one this CPU takes, and the portable one,
// which CPUs without AVX2 take and which would otherwise go untested on machines that have it.
enum class ChecksumBuild { ThisCpu, Portable };

class OnEachChecksumBuild : public ::testing::TestWithParam<ChecksumBuild> {
  protected:
    void SetUp() override { ForcePortableBuilds(GetParam() == ChecksumBuild::Portable); }
    void TearDown() override { ForcePortableBuilds(false); }
};

inline std::string NameOf(ChecksumBuild build) {
    return build == ChecksumBuild::Portable ? "Portable" : "ThisCpu";
}

inline void PrintTo(ChecksumBuild build, std::ostream* os) {
    *os << NameOf(build);
}

inline std::string ChecksumBuildName(const ::testing::TestParamInfo<ChecksumBuild>& info) {
    return NameOf(info.param);
}

}  // namespace veltro::test

// Runs every TEST_P of suite, a class derived from OnEachChecksumBuild, on each build.
#define VELTRO_ON_EACH_CHECKSUM_BUILD(suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(                                                                  \
        Builds, suite,                                                                         \
        ::testing::Values(::veltro::test::ChecksumBuild::ThisCpu,                              \
                          ::veltro::test::ChecksumBuild::Portable),                            \
        ::veltro::test::ChecksumBuildName)
