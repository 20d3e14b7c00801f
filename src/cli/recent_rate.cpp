#include "cli/recent_rate.h"

namespace veltro::cli {

void RecentRate::Add(Clock::time_point at, std::uint64_t done) {
    // A count that went back is another transfer's: the old measures say nothing of it.
    if (!samples.empty() && done < samples.back().second) samples.clear();
    samples.emplace_back(at, done);
    // The oldest measure kept is the last one at or before the window's start, so the window
    // stays whole.
    while (samples.size() > 2 && samples[1].first <= at - window) samples.pop_front();
}

std::optional<double> RecentRate::BytesPerSecond() const {
    if (samples.size() < 2) return std::nullopt;
    const auto span = samples.back().first - samples.front().first;
    if (span < shortest) return std::nullopt;
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<double>(samples.back().second - samples.front().second) / seconds;
}

}  // namespace veltro::cli
