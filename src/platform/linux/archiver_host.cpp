#include "platform/linux/archiver_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/linux/child_process.h"
#include "platform/linux/folder_usage.h"

namespace veltro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without process descriptors the end of the program cannot wake a wait, so it is looked for
// this often.
constexpr int kNoPidFdSliceMs = 20;
constexpr int kTermGraceMs = 200;  // archivers end at once on SIGTERM; this is for the others
// How often a bounded program's output is measured. Between two looks an archiver writes at
// disk speed, so this also sets how far past the byte cap it can get before it is ended.
constexpr std::chrono::milliseconds kMeasureSlice{250};
// A walk through a large output takes a while; the next one waits at least this many times as
// long, so the measuring never takes more than a fifth of the time the archiver runs.
constexpr int kMeasurePause = 4;

std::string SearchPathNow() {
    if (const char* path = std::getenv("PATH")) return path;
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin";
    std::string path(size, '\0');
    confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// An eventfd that a cancellation makes readable, so that one poll waits for the program's end,
// the cancellation and the time limit together.
class CancelWake {
  public:
    explicit CancelWake(const CancelToken& token) : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        onCancel.emplace(token, [this] { Signal(); });
    }
    ~CancelWake() {
        // The cancelling thread may be inside Signal() right now. Unregistering waits for it, so
        // it cannot write to the descriptor after it is closed, or to another file that got its
        // number meanwhile.
        onCancel.reset();
        if (fd >= 0) close(fd);
    }
    CancelWake(const CancelWake&) = delete;
    CancelWake& operator=(const CancelWake&) = delete;
    int Fd() const { return fd; }

  private:
    void Signal() const {
        const std::uint64_t one = 1;
        // A failed write leaves the counter non-zero already: the wait wakes either way.
        if (fd >= 0 && write(fd, &one, sizeof one) < 0) return;
    }
    int fd;
    std::optional<std::stop_callback<std::function<void()>>> onCancel;
};

// Waits up to timeoutMs for the program's end or the cancellation, whichever comes first.
void WaitForEndOrCancel(const ChildProcess& child, const CancelWake& wake, int timeoutMs) {
    if (child.PidFd() < 0 || wake.Fd() < 0) {
        child.WaitForEnd(std::min(timeoutMs, kNoPidFdSliceMs));
        return;
    }
    pollfd fds[] = {{child.PidFd(), POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    poll(fds, 2, timeoutMs);  // EINTR: the caller looks again
}

// Measures a running program's output folder against its bound, now and then.
class OutputWatch {
  public:
    explicit OutputWatch(const OutputBound& bound)
        : folder(bound.folder), caps{bound.maxBytes, bound.maxEntries} {}

    bool Active() const { return !folder.empty(); }

    // How long a wait may last before the next measure is due.
    int MsUntilDue(int limitMs) const {
        if (!Active()) return limitMs;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, limitMs));
    }

    BoundPassed MeasureIfDue() {
        return Active() && Clock::now() >= due ? Measure() : BoundPassed::None;
    }

    BoundPassed Measure() {
        const auto start = Clock::now();
        const FolderUsage usage = MeasureFolder(folder, caps);
        const auto end = Clock::now();
        due = end + std::max<Clock::duration>(kMeasureSlice, (end - start) * kMeasurePause);
        return Passed(usage);
    }

  private:
    BoundPassed Passed(const FolderUsage& usage) const {
        if (usage.bytes > caps.bytes) return BoundPassed::Bytes;
        if (usage.entries > caps.entries) return BoundPassed::Entries;
        return BoundPassed::None;
    }

    std::string folder;
    FolderUsage caps;
    Clock::time_point due = Clock::now() + kMeasureSlice;
};

RunResult EndRunning(ChildProcess& child, RunStatus why, BoundPassed passed = BoundPassed::None) {
    child.SignalGroup(SIGTERM);
    child.WaitForEnd(kTermGraceMs);
    // Also whatever the program started and left behind; the unreaped program keeps the
    // group's ID from being reused meanwhile.
    child.SignalGroup(SIGKILL);
    return {why, child.Reap(), passed};
}

// The program ended by itself. Its output may have passed the bound since the last measure,
// or a file of it may have met the file size limit.
RunResult EndedRun(ChildProcess& child, OutputWatch& watch) {
    if (!watch.Active()) return {RunStatus::Ended, child.Reap()};
    // Whatever it started must not write on while its output is measured.
    child.SignalGroup(SIGKILL);
    const int exitCode = child.Reap();
    const BoundPassed passed = exitCode == 128 + SIGXFSZ ? BoundPassed::Bytes : watch.Measure();
    if (passed != BoundPassed::None) return {RunStatus::OverLimit, exitCode, passed};
    return {RunStatus::Ended, exitCode};
}

}  // namespace

std::string LinuxArchiverHost::FindProgram(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const std::string list = searchPath_ ? *searchPath_ : SearchPathNow();
    std::string_view rest = list;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

RunResult LinuxArchiverHost::RunAndWait(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const StopRequested& stop, int timeLimitMs,
                                        const OutputBound& bound) {
    OutputWatch watch(bound);
    // The file size limit cuts one huge file at once instead of at the next measure; the walk
    // still bounds the rest.
    std::optional<ChildProcess> child =
        ChildProcess::Start(program, args, watch.Active() ? bound.maxBytes : 0);
    if (!child) return {RunStatus::NotStarted, -1};
    const CancelWake wake(stop);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
    while (true) {
        if (child->HasEnded()) return EndedRun(*child, watch);
        if (stop.stop_requested()) return EndRunning(*child, RunStatus::Stopped);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return EndRunning(*child, RunStatus::TimedOut);
        if (const BoundPassed passed = watch.MeasureIfDue(); passed != BoundPassed::None) {
            return EndRunning(*child, RunStatus::OverLimit, passed);
        }
        WaitForEndOrCancel(*child, wake, watch.MsUntilDue(static_cast<int>(left.count())));
    }
}

}  // namespace veltro::platform
