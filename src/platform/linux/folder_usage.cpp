#include "platform/linux/folder_usage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace veltro::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder being measured: who it is (to know it again on the way back up) and the
// subfolders still to be entered.
struct Level {
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> subfolders;
};

// Walks with one descriptor open at a time, as the tree removal does, so depth costs no
// descriptors.
class Measurer {
  public:
    explicit Measurer(const FolderUsage& caps) : caps(caps) {}
    FolderUsage Run(const std::string& folder);

  private:
    bool Enter(int parent, const char* name);
    bool Leave();
    void List(Level& level);

    const FolderUsage& caps;
    FolderUsage usage;
    int fd = -1;
    std::vector<Level> levels;
};

// Counts every entry of the open folder and notes its subfolders.
void Measurer::List(Level& level) {
    const int listing = dup(fd);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
        usage.entries += 1;
        usage.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        if (Passes(usage, caps)) break;
        if (S_ISDIR(info.st_mode)) level.subfolders.emplace_back(name);
    }
    closedir(dir);
}

bool Measurer::Enter(int parent, const char* name) {
    const int child = openat(parent, name, kFolderFlags);
    if (child < 0) return false;
    struct stat info {};
    if (fstat(child, &info) != 0) {
        close(child);
        return false;
    }
    if (fd >= 0) close(fd);
    fd = child;
    levels.push_back({info.st_dev, info.st_ino, {}});
    List(levels.back());
    return true;
}

// Back to the parent; false at the top, or when the parent is no longer the folder the walk
// came from.
bool Measurer::Leave() {
    if (levels.size() == 1) return false;
    const int parent = openat(fd, "..", kFolderFlags);
    if (parent < 0) return false;
    levels.pop_back();
    struct stat info {};
    if (fstat(parent, &info) != 0 || info.st_dev != levels.back().device ||
        info.st_ino != levels.back().inode) {
        close(parent);
        return false;
    }
    close(fd);
    fd = parent;
    return true;
}

FolderUsage Measurer::Run(const std::string& folder) {
    if (!Enter(AT_FDCWD, folder.c_str())) return usage;
    while (!Passes(usage, caps)) {
        std::vector<std::string>& pending = levels.back().subfolders;
        if (!pending.empty()) {
            const std::string next = std::move(pending.back());
            pending.pop_back();
            Enter(fd, next.c_str());  // one that cannot be entered is passed over
            continue;
        }
        if (!Leave()) break;
    }
    close(fd);
    fd = -1;
    return usage;
}

}  // namespace

FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps) {
    if (folder.empty()) return {};
    return Measurer(caps).Run(folder);
}

}  // namespace veltro::platform
