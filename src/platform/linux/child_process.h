#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltro::platform {

// A program started in a session of its own: no terminal to ask questions on, /dev/null for its
// standard streams, no descriptor of ours but those three. While it has not been reaped, its
// process ID names its process group too, so a signal reaches whatever it started. An object
// that goes while the program still runs kills the group and reaps the program, and the program
// gets SIGKILL when this process ends by any road (or when the thread that started it ends:
// the parent-death signal follows the starting thread, so the owner waits on that thread).
class ChildProcess {
  public:
    // nullopt when the program could not be started. With maxFileBytes, no file the program (or
    // what it starts) writes may grow past it: a write past it raises SIGXFSZ, which ends the
    // program; it also leaves no core file.
    static std::optional<ChildProcess> Start(const std::string& program,
                                             const std::vector<std::string>& args,
                                             std::uint64_t maxFileBytes = 0);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t Pid() const { return pid_; }
    // Readable once the program has ended; -1 where the kernel has no process descriptors.
    int PidFd() const { return pidFd_; }

    // True once the program has ended; it stays unreaped until Reap.
    bool HasEnded() const;

    // Waits up to timeoutMs for the end; true when the program has ended.
    bool WaitForEnd(int timeoutMs) const;

    // Sends the signal to the program's process group. Does nothing once reaped.
    void SignalGroup(int signal) const;

    // Waits for the end and reaps the program: its exit status, 128 + the signal number when a
    // signal ended it, -1 when the status is unknown.
    int Reap();

  private:
    ChildProcess(pid_t pid, int pidFd) : pid_(pid), pidFd_(pidFd) {}
    void Release();

    pid_t pid_ = -1;
    int pidFd_ = -1;  // -1 where the kernel has no process descriptors
    bool reaped_ = false;
};

}  // namespace veltro::platform
