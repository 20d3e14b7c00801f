/*
 * Walks a folder tree through directory descriptors, one open at a time, so that a link or a
 * folder renamed during the walk cannot lead it outside the tree; removal is handed to RemoveTree.
 * Open stands on a folder, List reads its entries, Enter opens a child by name and records where
 * it came from by device and inode, and Leave reopens ".." and checks it against that record. A
 * failed step leaves the walk where it was, with the reason in failure_.
 */
#include "platform/linux/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/remove_tree.h"

namespace veltro::platform {
namespace {

// O_NOFOLLOW makes opening a link fail rather than follow it, and O_DIRECTORY refuses anything
// that is not a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind KindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

// The listing's own type where the file system gives one, which saves a stat per entry.
EntryKind KindOf(int folder, const dirent& entry) {
    switch (entry.d_type) {
        case DT_LNK:
            return EntryKind::Link;
        case DT_DIR:
            return EntryKind::Directory;
        case DT_REG:
            return EntryKind::File;
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::Other;
    }
    struct stat info {};
    // An entry that vanished before the stat is reported as Other rather than as an error.
    if (fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    return KindOfMode(info.st_mode);
}

bool SameFolder(const struct stat& info, dev_t device, ino_t inode) {
    return info.st_dev == device && info.st_ino == inode;
}

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<DescriptorWalk> DescriptorWalk::Open(const std::string& folder) {
    const int fd = open(folder.c_str(), kFolderFlags);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        // close may overwrite errno, and callers read errno after a null return.
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<DescriptorWalk>(new DescriptorWalk(fd, {info.st_dev, info.st_ino}));
}

DescriptorWalk::~DescriptorWalk() {
    close(fd_);
}

std::optional<std::vector<FolderEntry>> DescriptorWalk::List() {
    // The listing closes the descriptor it is given; the walk keeps its own.
    const int listing = dup(fd_);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        failure_ = Because("cannot list", errno);
        if (listing >= 0) close(listing);
        return std::nullopt;
    }
    // A duplicate shares the read position, which an earlier listing left at the end.
    rewinddir(dir);
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // fd_ names the same folder as the listing's duplicate and stays open after closedir, so
        // the fallback stat in KindOf resolves against it.
        entries.push_back({std::string(name), KindOf(fd_, *entry)});
    }
    closedir(dir);
    return entries;
}

bool DescriptorWalk::Enter(const std::string& name) {
    const int child = openat(fd_, name.c_str(), kFolderFlags);
    struct stat info {};
    if (child < 0 || fstat(child, &info) != 0) {
        failure_ = Because("cannot enter '" + name + "'", errno);
        if (child >= 0) close(child);
        return false;
    }
    // The old descriptor is closed only once the child is open and stat'd, so a failed Enter
    // leaves the walk standing where it was.
    close(fd_);
    fd_ = child;
    above_.push_back(here_);
    here_ = {info.st_dev, info.st_ino};
    return true;
}

bool DescriptorWalk::Leave() {
    // At the folder the walk was opened on there is nothing to go back to; this returns false
    // without setting failure_.
    if (above_.empty()) return false;
    const Identity parent = above_.back();
    const int up = openat(fd_, "..", kFolderFlags);
    struct stat info {};
    if (up < 0 || fstat(up, &info) != 0) {
        failure_ = Because("cannot go back up", errno);
        if (up >= 0) close(up);
        return false;
    }
    // A folder moved elsewhere meanwhile has another "..": the walk would go on outside.
    if (!SameFolder(info, parent.device, parent.inode)) {
        failure_ = "the folder above was moved during the walk";
        close(up);
        return false;
    }
    close(fd_);
    fd_ = up;
    here_ = parent;
    above_.pop_back();
    return true;
}

std::unique_ptr<FolderWalk> LinuxFolderTree::Walk(const std::string& folder) {
    return DescriptorWalk::Open(folder);
}

std::string LinuxFolderTree::Remove(const std::string& folder) {
    return RemoveTree(folder);
}

}  // namespace veltro::platform
