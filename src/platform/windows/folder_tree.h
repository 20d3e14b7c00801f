#pragma once

#include <memory>
#include <string>

#include "platform/folder_usage.h"
#include "update/folder_tree.h"

namespace veltro::platform {

// The form of a path that reaches past MAX_PATH: absolute, backslashes only, behind \\?\.
// Empty when the system cannot make the path absolute.
std::wstring LongPath(const std::string& path);

// Walks and removals that never follow a junction or a symbolic link (any reparse point): the
// folder a walk stands in, and each above it, is held open without delete sharing, so that
// none of them can be moved or swapped for a link while the walk resolves names below them.
class WindowsFolderTree final : public FolderTree {
  public:
    std::unique_ptr<FolderWalk> Walk(const std::string& folder) override;
    std::string Remove(const std::string& folder) override;
};

// What lies under folder (the folder itself not counted): the size of every file and the number
// of entries at any depth, stopping as soon as either passes its cap. Reparse points count as
// entries and are never followed. A missing folder holds nothing.
FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps);

// Removes folder and everything in it; a reparse point goes as itself, its target untouched,
// also at folder's own place; read-only files are made writable first. Empty when nothing of
// it stays (or there was nothing), else what stayed and why.
std::string RemoveTree(const std::string& folder);

}  // namespace veltro::platform
