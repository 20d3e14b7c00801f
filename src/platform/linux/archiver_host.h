#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/folder_tree.h"
#include "update/archiver_host.h"

namespace veltro::platform {

// Archivers found on the search path and run with posix_spawn, never through a shell.
class LinuxArchiverHost : public ArchiverHost {
  public:
    // Looks programs up on $PATH as it is at each lookup.
    LinuxArchiverHost() = default;
    // Looks programs up on this colon-separated list of folders instead.
    explicit LinuxArchiverHost(std::string searchPath) : searchPath_(std::move(searchPath)) {}

    // Only absolute folders of the list count: a program is never taken from the current
    // folder. The first executable plain file (links to one included) wins.
    std::string FindProgram(const std::string& name) const override;

    // The end of the program and a cancellation are noticed at once. A program that is ended
    // gets SIGTERM, then SIGKILL after a short grace, with its process group. Under a bound,
    // the output folder is walked every quarter second (less often when the walk is slow) and
    // each file is held to maxBytes by RLIMIT_FSIZE; a program that ends under a bound takes
    // its process group with it, so that nothing writes on while the output is measured.
    RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const StopRequested& stop, int timeLimitMs,
                         const OutputBound& bound) override;

    FolderTree& UnpackedFolders() override { return folders_; }

  private:
    std::optional<std::string> searchPath_;
    LinuxFolderTree folders_;
};

}  // namespace veltro::platform
