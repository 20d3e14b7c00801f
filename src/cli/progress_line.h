#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/recent_rate.h"

namespace veltro::cli {

// Long work as terminal users expect it, on stderr so that stdout keeps only the result: on a
// terminal one line redrawn in place (on each percent, and each second for the rate); into a
// file or pipe a line per ten percent at most; with --json a JSON line per percent.
class ProgressLine {
  public:
    enum class Mode { Terminal, Lines, Json };
    enum class Phase { Download, Write, Unpack };

    ProgressLine(Mode mode, std::FILE* out) : mode(mode), out(out) {}
    ~ProgressLine() { Finish(); }

    void Show(Phase phase, std::uint64_t done, std::uint64_t total);
    // Ends a line that is redrawn in place, before anything else is printed.
    void Finish();

  private:
    std::string Text(int percent, std::uint64_t done, std::uint64_t total) const;
    std::string JsonText(int percent, std::uint64_t done, std::uint64_t total) const;

    Mode mode;
    std::FILE* out;
    Phase phase = Phase::Download;
    bool started = false;
    bool open = false;  // a line redrawn in place waits for its end
    int shownPercent = -1;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point shownAt;
    RecentRate rate;
};

}  // namespace veltro::cli
