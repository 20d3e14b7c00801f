#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/cancellation.h"
#include "update/folder_tree.h"

namespace veltro {

// Cancelling it ends a running archiver (the window is closing).
using StopRequested = CancelToken;

enum class RunStatus {
    Ended,       // the program ran and ended by itself; exitCode tells how
    NotStarted,  // the program could not be started
    Stopped,     // ended by us because the operation was cancelled
    TimedOut,    // ended by us because it outlived the time limit
    OverLimit,   // ended because what it wrote passed its output bound
};

// What a program may leave under a folder: the disk space everything below the folder takes
// (its blocks, so holes in a file cost nothing) and the number of entries at any depth. No
// single file may grow past maxBytes either. An empty folder bounds nothing.
struct OutputBound {
    std::string folder;
    std::uint64_t maxBytes = 0;
    std::uint64_t maxEntries = 0;
};

// Which part of the output bound a program passed.
enum class BoundPassed { None, Bytes, Entries };

struct RunResult {
    RunStatus status = RunStatus::NotStarted;
    // Exit status when Ended; 128 + the signal number when a signal ended it; -1 otherwise.
    int exitCode = -1;
    BoundPassed passed = BoundPassed::None;  // set when OverLimit
};

// What the unpacking asks of the system: where an archiver is installed, running one, and
// walking and removing the folders it unpacked into.
class ArchiverHost {
  public:
    virtual ~ArchiverHost() = default;

    // Full path of the installed program with this file name; empty when it is not installed.
    virtual std::string FindProgram(const std::string& name) const = 0;

    // Runs the program with these arguments (argv[0] is supplied by the host) without a window,
    // a terminal or input, and waits until it ends, stop is cancelled, timeLimitMs passes or its
    // output passes the bound. The output is measured while the program runs and once more
    // after it ended, so output past the bound at the end is OverLimit, not Ended. A program
    // ended by us has been reaped on return, and whatever it started has been sent SIGKILL (it
    // can run no further code).
    virtual RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                                 const StopRequested& stop, int timeLimitMs,
                                 const OutputBound& bound) = 0;

    // Walks and removes the folders the archivers unpacked into.
    virtual FolderTree& UnpackedFolders() = 0;
};

}  // namespace veltro
