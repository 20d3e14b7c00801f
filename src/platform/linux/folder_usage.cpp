#include "platform/linux/folder_usage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/folder_tree.h"

namespace veltro::platform {
namespace {

// Counts every entry of the folder the walk stands in; returns its subfolders, to be entered.
std::vector<std::string> CountHere(DescriptorWalk& walk, const FolderUsage& caps,
                                   FolderUsage& usage) {
    std::vector<std::string> subfolders;
    std::optional<std::vector<FolderEntry>> entries = walk.List();
    if (!entries) return subfolders;
    for (FolderEntry& entry : *entries) {
        struct stat info {};
        if (fstatat(walk.Descriptor(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        usage.entries += 1;
        usage.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        if (Passes(usage, caps)) break;
        if (S_ISDIR(info.st_mode)) subfolders.push_back(std::move(entry.name));
    }
    return subfolders;
}

}  // namespace

FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps) {
    FolderUsage usage;
    if (folder.empty()) return usage;
    const std::unique_ptr<DescriptorWalk> walk = DescriptorWalk::Open(folder);
    if (!walk) return usage;
    // The subfolders still to be entered, one list per level the walk stands below the top.
    std::vector<std::vector<std::string>> pending{CountHere(*walk, caps, usage)};
    while (!Passes(usage, caps)) {
        std::vector<std::string>& here = pending.back();
        if (!here.empty()) {
            const std::string next = std::move(here.back());
            here.pop_back();
            // One that cannot be entered (gone, or no longer a folder) is passed over.
            if (walk->Enter(next)) pending.push_back(CountHere(*walk, caps, usage));
            continue;
        }
        pending.pop_back();
        // A folder moved under the walk ends it rather than letting it go on elsewhere.
        if (pending.empty() || !walk->Leave()) break;
    }
    return usage;
}

}  // namespace veltro::platform
