#include "platform/program_watch.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace veltro::platform {
namespace {

// How often a bounded program's output is measured. Between two looks an archiver writes at
// disk speed, so this also sets how far past the byte cap it can get before it is ended.
constexpr std::chrono::milliseconds kMeasureSlice{250};
// A walk through a large output takes a while; the next one waits at least this many times as
// long, so the measuring never takes more than a fifth of the time the archiver runs.
constexpr int kMeasurePause = 4;

BoundPassed Passed(const FolderUsage& usage, const FolderUsage& caps) {
    if (usage.bytes > caps.bytes) return BoundPassed::Bytes;
    if (usage.entries > caps.entries) return BoundPassed::Entries;
    return BoundPassed::None;
}

RunResult EndedRun(RunningProgram& program, OutputWatch& watch) {
    if (!watch.Active()) return {RunStatus::Ended, program.Collect(false)};
    const int exitCode = program.Collect(true);
    const BoundPassed passed =
        program.MetFileSizeLimit(exitCode) ? BoundPassed::Bytes : watch.MeasureNow();
    if (passed != BoundPassed::None) return {RunStatus::OverLimit, exitCode, passed};
    return {RunStatus::Ended, exitCode};
}

}  // namespace

OutputWatch::OutputWatch(const OutputBound& bound, Measure measure)
    : folder(bound.folder),
      caps{bound.maxBytes, bound.maxEntries},
      measure(std::move(measure)),
      due(Clock::now() + kMeasureSlice) {}

int OutputWatch::MsUntilDue(int limitMs) const {
    if (!Active()) return limitMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, limitMs));
}

BoundPassed OutputWatch::MeasureIfDue() {
    return Active() && Clock::now() >= due ? MeasureNow() : BoundPassed::None;
}

BoundPassed OutputWatch::MeasureNow() {
    const auto start = Clock::now();
    const FolderUsage usage = measure(folder, caps);
    const auto end = Clock::now();
    due = end + std::max<Clock::duration>(kMeasureSlice, (end - start) * kMeasurePause);
    return Passed(usage, caps);
}

RunResult WatchProgram(RunningProgram& program, const StopRequested& stop, int timeLimitMs,
                       OutputWatch& watch) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
    while (true) {
        if (program.HasEnded()) return EndedRun(program, watch);
        if (stop.stop_requested()) return {RunStatus::Stopped, program.EndNow()};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {RunStatus::TimedOut, program.EndNow()};
        if (const BoundPassed passed = watch.MeasureIfDue(); passed != BoundPassed::None) {
            return {RunStatus::OverLimit, program.EndNow(), passed};
        }
        program.WaitForEndOrStop(watch.MsUntilDue(static_cast<int>(left.count())));
    }
}

}  // namespace veltro::platform
