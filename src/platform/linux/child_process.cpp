#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

extern char** environ;

namespace veltro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The process groups of the programs still running. Whatever a program started lies outside the
// reach of the parent-death signal, so a process that ends by returning from main or calling
// exit, with a program still running on some thread, ends their groups on its way out.
class RunningGroups {
  public:
    static RunningGroups& Of() {
        // Never destroyed: the exit handler may run after static objects have gone.
        static auto* groups = new RunningGroups;
        return *groups;
    }
    void Add(pid_t group) {
        const std::lock_guard lock(mutex);
        groups.insert(group);
    }
    void Remove(pid_t group) {
        const std::lock_guard lock(mutex);
        groups.erase(group);
    }
    void KillAll() {
        const std::lock_guard lock(mutex);
        for (const pid_t group : groups) kill(-group, SIGKILL);
    }

  private:
    RunningGroups() {
        std::atexit([] { Of().KillAll(); });
    }
    std::mutex mutex;
    std::set<pid_t> groups;
};

// Closes the descriptors first to last; safe between fork and exec.
void CloseDescriptors(unsigned first, unsigned last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0U) == 0) return;
#endif
    // A kernel without close_range: the descriptors a process of ours may hold lie low.
    for (unsigned fd = first; fd <= last && fd < 4096; ++fd) close(static_cast<int>(fd));
}

// What the forked child does before it becomes the program. Only calls that are safe between
// fork and exec in a process with threads: no allocation, no lock.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, pid_t parent, int reportFd,
                                std::uint64_t maxFileBytes) {
    // The program never outlives us, however we end, even by SIGKILL. Asked for before the
    // parent is checked, so a parent that went in between is still seen.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    // Without a controlling terminal no archiver can prompt on /dev/tty (bsdtar asks for a
    // passphrase there). The handlers and blocked signals of the GUI's threads must not carry
    // over either.
    setsid();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) sigaction(number, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The report pipe must not be taken by the standard streams below.
    if (reportFd < 3) reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    // Input at end of file, so that a program that asks anyway gets no answer and goes on.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    // No descriptor of ours but the three above, and the report pipe, which closes on exec.
    const auto report = static_cast<unsigned>(reportFd);
    CloseDescriptors(3, report - 1);
    CloseDescriptors(report + 1, ~0U);
    // Set before the program runs its first instruction, so that not even its first write can
    // pass the cap; and no core file.
    if (maxFileBytes != 0) {
        const rlimit fileSize{maxFileBytes, maxFileBytes};
        const rlimit noCore{0, 0};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) {
            _exit(127);
        }
    }
    execve(program, argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(reportFd, &error, sizeof error);
    _exit(127);
}

// The child's errno when it could not become the program; 0 once the program runs (the pipe
// closed on exec without a word).
int ReadStartError(int reportFd) {
    int error = 0;
    ssize_t got = -1;
    do {
        got = read(reportFd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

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
                                                const std::vector<std::string>& args,
                                                std::uint64_t maxFileBytes) {
    // Everything the child needs is made before the fork: the child may not allocate.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t parent = getpid();
    RunningGroups::Of();  // its exit handler is in place before any program runs
    // fork rather than posix_spawn: only a child of our own can ask for the parent-death signal
    // before it runs the program.
    const pid_t pid = fork();
    if (pid == 0) BecomeProgram(program.c_str(), argv.data(), parent, report[1], maxFileBytes);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return std::nullopt;
    }
    const int error = ReadStartError(report[0]);
    close(report[0]);
    ChildProcess child(pid, OpenPidFd(pid));
    if (error != 0) {
        child.Reap();
        return std::nullopt;
    }
    RunningGroups::Of().Add(pid);
    return child;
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
    RunningGroups::Of().Remove(pid_);
    return done == pid_ ? ExitCodeOf(status) : -1;
}

}  // namespace veltro::platform
