/*
 * Formats the progress bar's text during a write from the tick count and the byte counts.
 */
#include "app/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "texts/texts.h"

namespace veltro {

std::string ProgressText(const std::string& prefix, std::uint32_t ticks, std::uint32_t bytesDone,
                         std::uint32_t bytesTotal) {
    // Whole seconds: kProgressTicksPerSecond is 1000 / 166 = 6, so 13 ticks show 2.
    const unsigned seconds = ticks / kProgressTicksPerSecond;
    char buffer[64];
    // Before any byte is done there is no percentage, only the elapsed time after the prefix.
    if (bytesDone == 0) {
        std::snprintf(buffer, sizeof buffer, " %d", static_cast<int>(seconds));
        return prefix + texts::kProgressTime + buffer + "   ";
    }
    std::string text = texts::kProgressUpdated;
    // From here the text starts from kProgressUpdated, not prefix; 300 of 1200 bytes gives 25.00%.
    const double percent = static_cast<double>(std::min(bytesDone, bytesTotal)) /
                           static_cast<double>(bytesTotal) * 100;
    std::snprintf(buffer, sizeof buffer, " %.02f%%   ", percent);
    text += buffer;
    std::snprintf(buffer, sizeof buffer, " %d ", static_cast<int>(seconds));
    return text + texts::kProgressTime + buffer + texts::kProgressSeconds;
}

}  // namespace veltro
