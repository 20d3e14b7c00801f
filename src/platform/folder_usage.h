#pragma once

#include <cstdint>

namespace veltro::platform {

struct FolderUsage {
    std::uint64_t bytes = 0;    // disk space: the blocks of every entry, folders included
    std::uint64_t entries = 0;  // files, folders, links and others, at any depth
};

// True when usage passes either cap.
inline bool Passes(const FolderUsage& usage, const FolderUsage& caps) {
    return usage.bytes > caps.bytes || usage.entries > caps.entries;
}

}  // namespace veltro::platform
