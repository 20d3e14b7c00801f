#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/recent_rate.h"

namespace veltro::cli {

enum class ProgressPhase { Download, Write, Unpack };

// What a progress line tells at one moment; its text is a function of these alone.
struct ProgressFigures {
    ProgressPhase phase = ProgressPhase::Download;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 when the length is not known
    // Over the last few seconds; none until the measures span long enough to mean something.
    std::optional<double> bytesPerSecond;
    double elapsedSeconds = 0;  // since the phase began
};

// The line redrawn on a terminal: a bar, the bytes done of the total, the rate and the time
// left, each where it is known, no wider than columns (the bar gives way first).
std::string TerminalProgressText(const ProgressFigures& figures, int columns);
// A line of a log or pipe: the percentage, the bytes and rate of a download, the elapsed time
// of a write.
std::string LogProgressText(const ProgressFigures& figures);

// Long work as terminal users expect it, on stderr so that stdout keeps only the result: on a
// terminal one line redrawn in place (on each percent, and each second for the rate); into a
// file or pipe a line per ten percent at most; with --json a JSON line per percent.
class ProgressLine {
  public:
    enum class Mode { Terminal, Lines, Json };
    using Phase = ProgressPhase;

    ProgressLine(Mode mode, std::FILE* out) : mode(mode), out(out) {}
    ~ProgressLine() { Finish(); }

    void Show(Phase phase, std::uint64_t done, std::uint64_t total);
    // Ends a line that is redrawn in place, before anything else is printed.
    void Finish();

  private:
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
