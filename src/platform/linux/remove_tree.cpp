#include "platform/linux/remove_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/linux/folder_tree.h"

namespace veltro::platform {
namespace {

// One folder being emptied: the subfolders still to be entered, and the name it has in its
// parent (the path given for the top).
struct Level {
    std::string name;
    std::vector<std::string> subfolders;
};

class Remover {
  public:
    std::string Run(const std::string& folder);

  private:
    void Enter(const std::string& name);
    bool Leave();
    void EmptyFiles(Level& level);
    void Note(const std::string& name, const std::string& why);

    std::unique_ptr<DescriptorWalk> walk;
    std::vector<Level> levels;
    std::string failure;
};

void Remover::Note(const std::string& name, const std::string& why) {
    if (!failure.empty()) return;  // the first cause says enough
    failure =
        "cannot remove '" + name + "' " + std::to_string(levels.size()) + " folders deep: " + why;
}

// Without write and search permission for its owner a folder can be neither listed nor emptied.
void OpenUp(int parent, const char* name) {
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return;
    if ((info.st_mode & S_IRWXU) != S_IRWXU) fchmodat(parent, name, info.st_mode | S_IRWXU, 0);
}

// Removes every entry of the folder the walk stands in that is no folder, and lists its
// subfolders.
void Remover::EmptyFiles(Level& level) {
    const std::optional<std::vector<FolderEntry>> entries = walk->List();
    if (!entries) return Note(level.name, walk->Failure());
    for (const FolderEntry& entry : *entries) {
        if (entry.kind == EntryKind::Directory) {
            level.subfolders.push_back(entry.name);
        } else if (unlinkat(walk->Descriptor(), entry.name.c_str(), 0) != 0 && errno != ENOENT) {
            Note(entry.name, std::strerror(errno));
        }
    }
}

// A folder that cannot be entered stays; its siblings still go.
void Remover::Enter(const std::string& name) {
    OpenUp(walk->Descriptor(), name.c_str());
    if (!walk->Enter(name)) return Note(name, walk->Failure());
    levels.push_back({name, {}});
    EmptyFiles(levels.back());
}

// Back to the parent, removing the folder left; false at the top or when the way back is lost.
bool Remover::Leave() {
    if (levels.size() == 1) return false;
    const std::string name = levels.back().name;
    if (!walk->Leave()) {
        Note(name, walk->Failure());
        return false;
    }
    levels.pop_back();
    if (unlinkat(walk->Descriptor(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        Note(name, std::strerror(errno));
    }
    return true;
}

std::string Remover::Run(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return {};
    if (S_ISLNK(info.st_mode)) {
        if (unlink(folder.c_str()) == 0 || errno == ENOENT) return {};
        return "cannot remove the link '" + folder + "': " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return {};
    OpenUp(AT_FDCWD, folder.c_str());
    walk = DescriptorWalk::Open(folder);
    if (!walk) return "cannot remove '" + folder + "': " + std::strerror(errno);
    levels.push_back({folder, {}});
    EmptyFiles(levels.back());
    for (;;) {
        std::vector<std::string>& pending = levels.back().subfolders;
        if (!pending.empty()) {
            const std::string next = std::move(pending.back());
            pending.pop_back();
            Enter(next);
            continue;
        }
        if (!Leave()) break;
    }
    const bool atTop = levels.size() == 1;
    walk.reset();
    if (atTop && rmdir(folder.c_str()) != 0) Note(folder, std::strerror(errno));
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
