#include "platform/linux/archiver_host.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/linux/child_process.h"

namespace veltro::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopPollMs = 20;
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

RunResult EndRunning(ChildProcess& child, RunStatus why) {
    child.SignalGroup(SIGTERM);
    child.WaitForEnd(kTermGraceMs);
    // Also whatever the program started and left behind; the unreaped program keeps the
    // group's ID from being reused meanwhile.
    child.SignalGroup(SIGKILL);
    return {why, child.Reap()};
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
                                        const StopRequested& stop, int timeLimitMs) {
    std::optional<ChildProcess> child = ChildProcess::Start(program, args);
    if (!child) return {RunStatus::NotStarted, -1};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
    while (true) {
        if (child->HasEnded()) return {RunStatus::Ended, child->Reap()};
        if (stop && stop()) return EndRunning(*child, RunStatus::Stopped);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return EndRunning(*child, RunStatus::TimedOut);
        child->WaitForEnd(static_cast<int>(std::min<long long>(left.count(), kStopPollMs)));
    }
}

}  // namespace veltro::platform
