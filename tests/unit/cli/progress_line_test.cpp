// The progress line's text, from the figures of one moment: what a terminal and a log show.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltro::cli {
namespace {

// Binary units, to match the "KiB" and "MiB" in the expected text.
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Each case gives the figures of one moment and the exact text expected for them.
struct LineCase {
    const char* name;
    ProgressFigures figures;
    // This is the terminal's width; the log cases pass 0 because LogProgressText takes no width.
    int columns;
    std::string line;
};

// The bar takes the columns left over, up to 30 wide. "A write midway" is 79 characters with a
// 22-wide bar, 6 of it '#', since 2.5 of 8 MiB is 31.25%. Its time left is 5.5 MiB at 128 KiB/s,
// which is 44 s. The slow link's 1 MiB at 100 B/s takes 10485.76 s, shown as 2:54:46.
TEST(ProgressLineText, ATerminalGetsABarTheBytesTheRateAndTheTimeLeft) {
    using enum ProgressPhase;
    const std::vector<LineCase> cases{
        {"the first byte: no rate yet, so no time left",
         {Download, 1, 2 * kMiB + 512 * kKiB, std::nullopt, 0.0},
         80,
         "download [" + Repeat('-', 30) + "]   0%  1 B / 2.5 MiB"},
        {"a write midway",
         {Write, 2 * kMiB + 512 * kKiB, 8 * kMiB, 128.0 * kKiB, 20.0},
         80,
         "write    [" + Repeat('#', 6) + Repeat('-', 16) +
             "]  31%  2.5 MiB / 8.0 MiB  128 KiB/s  0:44 left"},
        {"no length: no bar, no percentage, no time left",
         {Download, kMiB + 512 * kKiB, 0, 2.0 * kKiB, 3.0},
         80,
         "download  1.5 MiB  2 KiB/s"},
        {"done: a full bar, nothing left to wait for",
         {Download, kMiB, kMiB, 1.0 * kMiB, 1.0},
         80,
         "download [" + Repeat('#', 30) + "] 100%  1.0 MiB / 1.0 MiB  1.0 MiB/s"},
        {"a body longer than announced fills the bar and no more",
         {Download, 3 * kMiB, 2 * kMiB, std::nullopt, 1.0},
         80,
         "download [" + Repeat('#', 30) + "] 100%  3.0 MiB / 2.0 MiB"},
        {"a slow link: bytes per second, hours left",
         {Write, 0, kMiB, 100.0, 2.0},
         80,
         "write    [" + Repeat('-', 25) + "]   0%  0 B / 1.0 MiB  100 B/s  2:54:46 left"},
        {"a stalled transfer has a rate of 0 and no time left",
         {Download, 512 * kKiB, kMiB, 0.0, 9.0},
         80,
         "download [" + Repeat('#', 15) + Repeat('-', 15) + "]  50%  512 KiB / 1.0 MiB  0 B/s"},
        {"a narrow terminal: the bar, the time left and the rate give way",
         {Write, 2 * kMiB + 512 * kKiB, 8 * kMiB, 128.0 * kKiB, 20.0},
         40,
         "write      31%  2.5 MiB / 8.0 MiB"},
        {"unpacking has no measure", {Unpack, 0, 0, std::nullopt, 1.0}, 80, "unpacking"},
    };
    // SCOPED_TRACE attaches the case's name to any failure inside the loop.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = TerminalProgressText(c.figures, c.columns);
        EXPECT_EQ(line, c.line);
        // Reaching the last column would wrap it, and a wrapped line is not redrawn in place.
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns));
    }
}

// Log lines have no bar and no width. A write shows its elapsed 6.4 s as 0:06, and a download
// shows its 3 MiB left at 1 MiB/s as 0:03 left.
TEST(ProgressLineText, ALogKeepsItsForm) {
    using enum ProgressPhase;
    const std::vector<LineCase> cases{
        {"a write tells its elapsed time", {Write, 31, 100, 5.0, 6.4}, 0, "write 31%  0:06"},
        {"a download its bytes, rate and time left",
         {Download, kMiB, 4 * kMiB, 1.0 * kMiB, 1.0},
         0,
         "download 25%  1.0 MiB / 4.0 MiB  1.0 MiB/s  0:03 left"},
        {"a download before its rate is known",
         {Download, kMiB, 4 * kMiB, std::nullopt, 0.1},
         0,
         "download 25%  1.0 MiB / 4.0 MiB"},
        {"unpacking", {Unpack, 0, 0, std::nullopt, 0.0}, 0, "unpacking"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogProgressText(c.figures), c.line);
    }
}

}  // namespace
}  // namespace veltro::cli
