#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace veltro::cli {

// The rate of a transfer over its last few seconds. An average since the first byte shows a
// burst at the start, or a body that arrived before the first measure, long after the transfer
// has slowed to a drip; the recent rate shows what the transfer does now.
class RecentRate {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RecentRate(Clock::duration window = std::chrono::seconds(5),
                        Clock::duration shortest = std::chrono::seconds(1))
        : window(window), shortest(shortest) {}

    // Forgets every measure, for a new transfer.
    void Restart() { samples.clear(); }
    // done bytes at the time at; times do not go back.
    void Add(Clock::time_point at, std::uint64_t done);
    // Bytes per second over the window; none until the measures span the shortest time, so
    // that the first bytes cannot give an absurd rate.
    std::optional<double> BytesPerSecond() const;

  private:
    Clock::duration window;
    Clock::duration shortest;
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;
};

}  // namespace veltro::cli
