#pragma once

#include <cstdint>
#include <string>

namespace veltro::platform {

struct FolderUsage {
    std::uint64_t bytes = 0;    // disk space: the blocks of every entry, folders included
    std::uint64_t entries = 0;  // files, folders, links and others, at any depth
};

// Adds up what lies under folder (the folder itself not counted), working from directory
// descriptors: no link is followed and no path length limit applies. The walk stops as soon as
// either sum passes its cap, so its cost is bounded by the caps and not by what a package
// holds. It changes nothing, so it may run while a program writes there: a folder that goes or
// cannot be entered meanwhile is passed over, and a folder moved under the walk ends it. A
// missing folder holds nothing.
FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps);

// True when usage passes either cap.
inline bool Passes(const FolderUsage& usage, const FolderUsage& caps) {
    return usage.bytes > caps.bytes || usage.entries > caps.entries;
}

}  // namespace veltro::platform
