// The rate a download shows: what the transfer does over its last seconds, never a figure made
// from the first byte alone.

#include "cli/recent_rate.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace veltro::test {
namespace {

using cli::RecentRate;
using Clock = RecentRate::Clock;
using std::chrono::milliseconds;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Only the recent measures count. The drip's 100 MiB burst in its first 500 ms gives way to 5
// bytes a second. A fall in bytes done, from 9 MiB to 10, starts a new transfer whose 4000 bytes
// over the next 2 s give 2000. Two measures 2 ms apart give no rate at all, and six seconds
// without progress give 0.
TEST(RecentRate, IsTakenOverTheLastSeconds) {
    struct Case {
        const char* label;
        std::vector<std::pair<int, std::uint64_t>> measures;  // ms since the start, bytes done
        std::optional<double> bytesPerSecond;
    };
    std::vector<std::pair<int, std::uint64_t>> drip{{0, 0}, {500, 100 * kMiB}};
    for (int second = 1; second <= 10; ++second)
        drip.emplace_back(500 + second * 1000, 100 * kMiB + 5u * second);
    std::vector<std::pair<int, std::uint64_t>> steady;
    for (int second = 0; second <= 8; ++second) steady.emplace_back(second * 1000, second * kMiB);
    const std::vector<Case> cases{
        {"nothing yet", {}, std::nullopt},
        {"the whole body at the first measure", {{0, 0}, {2, 160 * kMiB}}, std::nullopt},
        {"a drip after a burst", drip, 5.0},
        {"steady", steady, static_cast<double>(kMiB)},
        {"a stall", {{0, 0}, {1000, kMiB}, {7000, kMiB}}, 0.0},
        {"a new transfer counts from its own start",
         {{0, 0}, {3000, 9 * kMiB}, {3500, 10}, {5500, 4010}},
         2000.0},
    };
    for (const Case& c : cases) {
        RecentRate rate;
        // A default time point serves as the start, since only the differences between measures
        // matter.
        const Clock::time_point start{};
        for (const auto& [ms, done] : c.measures) rate.Add(start + milliseconds(ms), done);
        const std::optional<double> got = rate.BytesPerSecond();
        // Presence is compared first, so an absent rate fails with the case's label rather than
        // through a dereference.
        ASSERT_EQ(got.has_value(), c.bytesPerSecond.has_value()) << c.label;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.bytesPerSecond) << c.label;
        }
    }
}

}  // namespace
}  // namespace veltro::test
