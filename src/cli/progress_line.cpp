#include "cli/progress_line.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/terminal.h"

namespace veltro::cli {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kWidestBar = 30;
constexpr int kNarrowestBar = 10;  // narrower tells nothing the percentage does not

const char* PhaseName(ProgressPhase phase) {
    switch (phase) {
        case ProgressPhase::Download:
            return "download";
        case ProgressPhase::Write:
            return "write";
        default:
            return "unpack";
    }
}

std::string Duration(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    } else if (bytes >= 1024.0) {
        std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    }
    return text;
}

int Percent(const ProgressFigures& f) {
    if (f.total == 0) return 0;
    return static_cast<int>(std::min(f.done, f.total) * 100 / f.total);
}

// The rate; none until it means something.
std::string Rate(const ProgressFigures& f) {
    return f.bytesPerSecond ? Size(*f.bytesPerSecond) + "/s" : std::string();
}

// The time left where it can be known: a length to reach, bytes still to come and a rate to
// come at.
std::string Left(const ProgressFigures& f) {
    if (f.total == 0 || f.done >= f.total || !f.bytesPerSecond || *f.bytesPerSecond <= 0.0) {
        return {};
    }
    return Duration(static_cast<double>(f.total - f.done) / *f.bytesPerSecond) + " left";
}

std::string Bytes(const ProgressFigures& f) {
    std::string text = Size(static_cast<double>(f.done));
    if (f.total > 0) text += " / " + Size(static_cast<double>(f.total));
    return text;
}

// Parts joined by two blanks, the empty ones left out.
std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += "  ";
        text += part;
    }
    return text;
}

std::string Bar(const ProgressFigures& f, int width) {
    const auto filled =
        static_cast<int>(std::min(f.done, f.total) * static_cast<std::uint64_t>(width) / f.total);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '-') + "]";
}

int ColumnsOf(std::FILE* out) {
    const int columns = platform::TerminalColumns(out);
    return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace

std::string TerminalProgressText(const ProgressFigures& f, int columns) {
    if (f.phase == ProgressPhase::Unpack) return "unpacking";
    std::string name = PhaseName(f.phase);
    name.resize(8, ' ');  // the bars of a download and a write start in one column
    // A terminal wraps a line that reaches its last column, and a wrapped line is no longer
    // redrawn in place: the bar gives way first, then the time left, then the rate.
    const int room = std::max(columns - 1, 1);
    std::string percent;
    if (f.total > 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", Percent(f));
        percent = text;
    }
    std::vector<std::string> parts{percent, Bytes(f), Rate(f), Left(f)};
    std::string figures = Joined(parts);
    while (parts.size() > 2 && static_cast<int>(name.size() + 2 + figures.size()) > room) {
        parts.pop_back();
        figures = Joined(parts);
    }
    // name, a blank, the bar in brackets, a blank, the figures
    const int barWidth =
        std::min(kWidestBar, room - static_cast<int>(name.size() + figures.size()) - 4);
    if (f.total > 0 && barWidth >= kNarrowestBar) {
        return name + " " + Bar(f, barWidth) + " " + figures;
    }
    std::string text = name + "  " + figures;
    if (static_cast<int>(text.size()) > room) text.resize(static_cast<std::size_t>(room));
    return text;
}

std::string LogProgressText(const ProgressFigures& f) {
    if (f.phase == ProgressPhase::Unpack) return "unpacking";
    std::string text = std::string(PhaseName(f.phase)) + " " + std::to_string(Percent(f)) + "%";
    if (f.phase == ProgressPhase::Write) return text + "  " + Duration(f.elapsedSeconds);
    return text + "  " + Joined({Bytes(f), Rate(f), Left(f)});
}

void ProgressLine::Show(Phase now, std::uint64_t done, std::uint64_t total) {
    if (!started || now != phase) {
        Finish();
        started = true;
        phase = now;
        shownPercent = -1;
        start = std::chrono::steady_clock::now();
        rate.Restart();
    }
    const auto at = std::chrono::steady_clock::now();
    rate.Add(at, done);
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    // On a terminal the rate and the time left change while the percentage stands.
    const bool due = mode == Mode::Lines ? percent / 10 > shownPercent / 10 || shownPercent < 0
                     : mode == Mode::Terminal
                         ? percent != shownPercent || at - shownAt >= std::chrono::seconds(1)
                         : percent != shownPercent;
    // An unpacking has no measure: it is told once.
    if (!due || (phase == Phase::Unpack && shownPercent >= 0)) return;
    shownPercent = percent;
    shownAt = at;
    const ProgressFigures figures{phase, done, total, rate.BytesPerSecond(),
                                  std::chrono::duration<double>(at - start).count()};
    if (mode == Mode::Json) {
        std::fprintf(out, "%s\n", JsonText(percent, done, total).c_str());
    } else if (mode == Mode::Terminal) {
        std::fprintf(out, "\r\033[K%s", TerminalProgressText(figures, ColumnsOf(out)).c_str());
        open = true;
    } else {
        std::fprintf(out, "%s\n", LogProgressText(figures).c_str());
    }
    std::fflush(out);
}

void ProgressLine::Finish() {
    if (!open) return;
    std::fputc('\n', out);
    std::fflush(out);
    open = false;
}

std::string ProgressLine::JsonText(int percent, std::uint64_t done, std::uint64_t total) const {
    nlohmann::ordered_json j{{"progress", PhaseName(phase)}, {"percent", percent}};
    if (phase != Phase::Unpack) {
        j["done"] = done;
        j["total"] = total;
    }
    return j.dump();
}

}  // namespace veltro::cli
