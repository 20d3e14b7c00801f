#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

extern char** environ;

namespace veltro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns what posix_spawn needs and frees it on every path.
class SpawnSettings {
  public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    bool Prepare() {
        // Input at end of file, so that a program that asks anyway gets no answer and goes on.
        bool ok = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                  posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions_, 1, 2) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
#endif
        // Without a controlling terminal no archiver can prompt on /dev/tty (bsdtar asks for
        // a passphrase there). The handlers and blocked signals of the GUI's threads must
        // not carry over either.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return ok && posix_spawnattr_setflags(&attr_, flags) == 0 &&
               posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr_, &all) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const {
        return &actions_;
    }
    const posix_spawnattr_t* Attributes() const {
        return &attr_;
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by itself
#else
    (void)pid;
    return -1;
#endif
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::string& program,
                                                const std::vector<std::string>& args) {
    SpawnSettings settings;
    if (!settings.Prepare()) return std::nullopt;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(),
                    environ) != 0) {
        return std::nullopt;
    }
    return ChildProcess(pid, OpenPidFd(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::exchange(other.pidFd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        pidFd_ = std::exchange(other.pidFd_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Release();
}

void ChildProcess::Release() {
    if (pid_ > 0 && !reaped_) {
        SignalGroup(SIGKILL);
        Reap();
    }
    if (pidFd_ >= 0) close(pidFd_);
    pidFd_ = -1;
    pid_ = -1;
}

bool ChildProcess::HasEnded() const {
    if (pid_ <= 0 || reaped_) return true;
    siginfo_t info{};
    // WNOWAIT leaves the program unreaped, so its ID cannot pass to another process yet.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD;  // reaped behind our back: SIGCHLD ignored by the process
    }
    return info.si_pid == pid_;
}

bool ChildProcess::WaitForEnd(int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!HasEnded()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pidFd_ >= 0) {
            pollfd fd{pidFd_, POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));  // EINTR: the loop checks again
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
        }
    }
    return true;
}

bool ChildProcess::LimitFileSize(std::uint64_t maxBytes) const {
    if (pid_ <= 0 || reaped_) return false;
    const rlimit fileSize{maxBytes, maxBytes};
    const rlimit noCore{0, 0};
    // posix_spawn has no attribute for limits, so they are set on the running program.
    return prlimit(pid_, RLIMIT_FSIZE, &fileSize, nullptr) == 0 &&
           prlimit(pid_, RLIMIT_CORE, &noCore, nullptr) == 0;
}

void ChildProcess::SignalGroup(int signal) const {
    if (pid_ > 0 && !reaped_) kill(-pid_, signal);
}

int ChildProcess::Reap() {
    if (pid_ <= 0 || reaped_) return -1;
    int status = 0;
    pid_t done = -1;
    do {
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    reaped_ = true;
    return done == pid_ ? ExitCodeOf(status) : -1;
}

}  // namespace veltro::platform
