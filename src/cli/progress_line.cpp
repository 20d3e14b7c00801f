#include "cli/progress_line.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace veltro::cli {

namespace {

const char* PhaseName(ProgressLine::Phase phase) {
    switch (phase) {
        case ProgressLine::Phase::Download:
            return "download";
        case ProgressLine::Phase::Write:
            return "write";
        default:
            return "unpack";
    }
}

std::string Duration(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
    }
    return text;
}

}  // namespace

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
    if (mode == Mode::Json) {
        std::fprintf(out, "%s\n", JsonText(percent, done, total).c_str());
    } else if (mode == Mode::Terminal) {
        std::fprintf(out, "\r\033[K%s", Text(percent, done, total).c_str());
        open = true;
    } else {
        std::fprintf(out, "%s\n", Text(percent, done, total).c_str());
    }
    std::fflush(out);
}

void ProgressLine::Finish() {
    if (!open) return;
    std::fputc('\n', out);
    std::fflush(out);
    open = false;
}

std::string ProgressLine::Text(int percent, std::uint64_t done, std::uint64_t total) const {
    if (phase == Phase::Unpack) return "unpacking";
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string text = std::string(PhaseName(phase)) + " " + std::to_string(percent) + "%";
    if (phase == Phase::Write) return text + "  " + Duration(elapsed);
    text += "  " + Size(static_cast<double>(done));
    if (total > 0) text += " / " + Size(static_cast<double>(total));
    const std::optional<double> speed = rate.BytesPerSecond();
    if (!speed) return text;
    text += "  " + Size(*speed) + "/s";
    // Left is known only with a length to reach and bytes still coming.
    if (total > 0 && done <= total && *speed > 0.0) {
        text += "  " + Duration(static_cast<double>(total - done) / *speed) + " left";
    }
    return text;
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
