#include "platform/linux/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veltro::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder being emptied: the subfolders still to be entered, and the name it has in its
// parent (empty for the top).
struct Level {
    std::string name;
    std::vector<std::string> subfolders;
};

class Remover {
  public:
    std::string Run(const std::string& folder);

  private:
    bool Enter(int parent, const std::string& name);
    bool Leave();
    void EmptyFiles(Level& level);
    void OpenUp(int parent, const char* name);
    void Note(const std::string& name, int error);

    int fd = -1;
    std::vector<Level> levels;
    std::string failure;
};

void Remover::Note(const std::string& name, int error) {
    if (!failure.empty()) return;  // the first cause says enough
    failure = "cannot remove '" + name + "' " + std::to_string(levels.size()) +
              " folders deep: " + std::strerror(error);
}

// Without write and search permission for its owner a folder can be neither listed nor emptied.
void Remover::OpenUp(int parent, const char* name) {
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return;
    if ((info.st_mode & S_IRWXU) != S_IRWXU) fchmodat(parent, name, info.st_mode | S_IRWXU, 0);
}

// Removes every entry of the open folder that is no folder and lists its subfolders.
void Remover::EmptyFiles(Level& level) {
    const int listing = dup(fd);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) close(listing);
        return Note(level.name, errno);
    }
    std::vector<std::string> files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        const bool folder =
            fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        (folder ? level.subfolders : files).push_back(name);
    }
    closedir(dir);
    for (const std::string& name : files) {
        if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) Note(name, errno);
    }
}

bool Remover::Enter(int parent, const std::string& name) {
    OpenUp(parent, name.c_str());
    const int child = openat(parent, name.c_str(), kFolderFlags);
    if (child < 0) {
        Note(name, errno);
        return false;
    }
    if (fd >= 0) close(fd);
    fd = child;
    levels.push_back({name, {}});
    EmptyFiles(levels.back());
    return true;
}

// Back to the parent; false at the top.
bool Remover::Leave() {
    if (levels.size() == 1) return false;
    const std::string name = levels.back().name;
    const int parent = openat(fd, "..", kFolderFlags);
    if (parent < 0) {
        Note(name, errno);
        return false;
    }
    close(fd);
    fd = parent;
    levels.pop_back();
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) Note(name, errno);
    return true;
}

std::string Remover::Run(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    if (!Enter(AT_FDCWD, folder)) return failure;
    for (;;) {
        std::vector<std::string>& pending = levels.back().subfolders;
        if (!pending.empty()) {
            const std::string next = std::move(pending.back());
            pending.pop_back();
            // A folder that cannot be entered stays; its siblings still go.
            Enter(fd, next);
            continue;
        }
        if (!Leave()) break;
    }
    const bool atTop = levels.size() == 1;
    close(fd);
    fd = -1;
    if (atTop && rmdir(folder.c_str()) != 0) Note(folder, errno);
    return failure;
}

}  // namespace

std::string RemoveTree(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") return {};
    return Remover().Run(path);
}

}  // namespace veltro::platform
