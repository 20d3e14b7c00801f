#pragma once

#include <cstdint>
#include <string>

namespace veltro {

// The window's progress timer. The elapsed time on the progress bar counts its ticks, in whole
// refreshes per second (six), as the bar has always shown it.
inline constexpr int kProgressTimerMs = 166;
inline constexpr unsigned kProgressTicksPerSecond = 1000 / kProgressTimerMs;

// The progress bar's text for the current counters; prefix is what the bar showed when the
// writing began. Whole blocks are sent, so the count may pass the total: the text stops at the
// total.
std::string ProgressText(const std::string& prefix, std::uint32_t ticks, std::uint32_t bytesDone,
                         std::uint32_t bytesTotal);

}  // namespace veltro
