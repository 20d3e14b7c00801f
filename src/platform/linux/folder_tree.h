#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/folder_tree.h"

namespace veltro::platform {

// A walk over directory descriptors: one is open at a time, each step is one openat by name
// without following a link, and the way back up is checked to lead to the folder it came from.
class DescriptorWalk final : public FolderWalk {
  public:
    // A walk standing in folder; null (with errno set) when folder is no folder, a link to one
    // included, or cannot be opened.
    static std::unique_ptr<DescriptorWalk> Open(const std::string& folder);
    ~DescriptorWalk() override;
    DescriptorWalk(const DescriptorWalk&) = delete;
    DescriptorWalk& operator=(const DescriptorWalk&) = delete;

    std::optional<std::vector<FolderEntry>> List() override;
    bool Enter(const std::string& name) override;
    bool Leave() override;

    // The folder it stands in, for work relative to it.
    int Descriptor() const { return fd_; }
    // How many folders below the one it was opened on it stands.
    std::size_t Depth() const { return above_.size(); }
    // Why the last step failed.
    const std::string& Failure() const { return failure_; }

  private:
    struct Identity {
        dev_t device;
        ino_t inode;
    };
    DescriptorWalk(int fd, Identity identity) : fd_(fd), here_(identity) {}

    int fd_;
    Identity here_;
    std::vector<Identity> above_;  // the folders entered from, the nearest last
    std::string failure_;
};

class LinuxFolderTree final : public FolderTree {
  public:
    std::unique_ptr<FolderWalk> Walk(const std::string& folder) override;
    std::string Remove(const std::string& folder) override;
};

}  // namespace veltro::platform
