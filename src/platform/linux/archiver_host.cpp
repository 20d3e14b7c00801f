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
#include "platform/program_watch.h"

namespace veltro::platform {
namespace {

// Without process descriptors the end of the program cannot wake a wait, so it is looked for
// this often.
constexpr int kNoPidFdSliceMs = 20;
constexpr int kTermGraceMs = 200;  // archivers end at once on SIGTERM; this is for the others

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

// The program as the shared watch sees it: its end and the cancellation wake one poll.
class LinuxProgram final : public RunningProgram {
  public:
    LinuxProgram(ChildProcess& child, const CancelToken& stop) : child(child), wake(stop) {}

    bool HasEnded() const override { return child.HasEnded(); }

    void WaitForEndOrStop(int timeoutMs) override {
        if (child.PidFd() < 0 || wake.Fd() < 0) {
            child.WaitForEnd(std::min(timeoutMs, kNoPidFdSliceMs));
            return;
        }
        pollfd fds[] = {{child.PidFd(), POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
        poll(fds, 2, timeoutMs);  // EINTR: the caller looks again
    }

    int EndNow() override {
        child.SignalGroup(SIGTERM);
        child.WaitForEnd(kTermGraceMs);
        // Also whatever the program started and left behind; the unreaped program keeps the
        // group's ID from being reused meanwhile.
        child.SignalGroup(SIGKILL);
        return child.Reap();
    }

    int Collect(bool ending) override {
        if (ending) child.SignalGroup(SIGKILL);
        return child.Reap();
    }

    // A file met RLIMIT_FSIZE.
    bool MetFileSizeLimit(int exitCode) const override { return exitCode == 128 + SIGXFSZ; }

  private:
    ChildProcess& child;
    const CancelWake wake;
};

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
    OutputWatch watch(bound, MeasureFolder);
    // The file size limit cuts one huge file at once instead of at the next measure; the walk
    // still bounds the rest.
    std::optional<ChildProcess> child =
        ChildProcess::Start(program, args, watch.Active() ? bound.maxBytes : 0);
    if (!child) return {RunStatus::NotStarted, -1};
    LinuxProgram running(*child, stop);
    return WatchProgram(running, stop, timeLimitMs, watch);
}

}  // namespace veltro::platform
