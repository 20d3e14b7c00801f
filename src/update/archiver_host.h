#pragma once

#include <string>
#include <vector>

#include "device/cancellation.h"

namespace veltro {

// Cancelling it ends a running archiver (the window is closing).
using StopRequested = CancelToken;

enum class RunStatus {
    Ended,       // the program ran and ended by itself; exitCode tells how
    NotStarted,  // the program could not be started
    Stopped,     // ended by us because the operation was cancelled
    TimedOut,    // ended by us because it outlived the time limit
};

struct RunResult {
    RunStatus status = RunStatus::NotStarted;
    // Exit status when Ended; 128 + the signal number when a signal ended it; -1 otherwise.
    int exitCode = -1;
};

// What the unpacking asks of the system: where an archiver is installed, and running one.
class ArchiverHost {
  public:
    virtual ~ArchiverHost() = default;

    // Full path of the installed program with this file name; empty when it is not installed.
    virtual std::string FindProgram(const std::string& name) const = 0;

    // Runs the program with these arguments (argv[0] is supplied by the host) without a window,
    // a terminal or input, and waits until it ends, stop is cancelled or timeLimitMs passes.
    // A program ended by stop or the time limit has been reaped on return, and whatever it
    // started has been sent SIGKILL (it can run no further code).
    virtual RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                                 const StopRequested& stop, int timeLimitMs) = 0;
};

}  // namespace veltro
