#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/folder_usage.h"
#include "update/archiver_host.h"

namespace veltro::platform {

// Measures a running program's output folder against its bound, now and then.
class OutputWatch {
  public:
    // What lies under a folder, the walk stopping once it passes the caps.
    using Measure = std::function<FolderUsage(const std::string& folder, const FolderUsage& caps)>;

    OutputWatch(const OutputBound& bound, Measure measure);

    bool Active() const { return !folder.empty(); }

    // How long a wait may last before the next measure is due.
    int MsUntilDue(int limitMs) const;

    BoundPassed MeasureIfDue();
    BoundPassed MeasureNow();

  private:
    using Clock = std::chrono::steady_clock;

    std::string folder;
    FolderUsage caps;
    Measure measure;
    Clock::time_point due;
};

// A started program as the watch sees it; each system runs its own.
class RunningProgram {
  public:
    virtual ~RunningProgram() = default;

    virtual bool HasEnded() const = 0;
    // Waits idly up to timeoutMs for the program's end or the stop request, whichever comes
    // first; it may return earlier.
    virtual void WaitForEndOrStop(int timeoutMs) = 0;
    // Ends the program and whatever it started, and collects it; its exit code.
    virtual int EndNow() = 0;
    // The program ended by itself: collects it; its exit code. With ending set, whatever it
    // started is ended first, so that nothing writes on while its output is measured.
    virtual int Collect(bool ending) = 0;
    // True when the exit code says that a file of its output met the system's size limit.
    virtual bool MetFileSizeLimit(int exitCode) const = 0;
};

// Waits until the program ends, stop is requested, timeLimitMs passes or its output passes the
// watch's bound, and judges how the run went. The output is measured once more after the
// program ended by itself, so output past the bound at the end is OverLimit, not Ended.
RunResult WatchProgram(RunningProgram& program, const StopRequested& stop, int timeLimitMs,
                       OutputWatch& watch);

}  // namespace veltro::platform
