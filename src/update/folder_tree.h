#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltro {

// What an entry of a folder is by itself: a link is never followed to find out.
enum class EntryKind { Directory, File, Link, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// A walk that stands in one folder at a time and moves by name from where it stands. A package
// may nest deeper than any path the system resolves, and resolving whole paths again at every
// level would cost the square of the depth.
class FolderWalk {
  public:
    virtual ~FolderWalk() = default;

    // The entries of the folder it stands in, without "." and "..", in no particular order;
    // nullopt when the folder cannot be listed.
    virtual std::optional<std::vector<FolderEntry>> List() = 0;

    // Moves into the sub-folder of that name; false, staying, when that is no folder (a link to
    // one is none) or cannot be entered.
    virtual bool Enter(const std::string& name) = 0;

    // Moves back to the folder it last entered from; false when there is none, or when the
    // folder above is no longer that one because the tree was moved meanwhile.
    virtual bool Leave() = 0;
};

// What walking and removing an unpacked package asks of the system.
class FolderTree {
  public:
    virtual ~FolderTree() = default;

    // A walk standing in folder; null when folder is no folder (a link to one is none) or
    // cannot be opened.
    virtual std::unique_ptr<FolderWalk> Walk(const std::string& folder) = 0;

    // Removes folder with everything in it. Links are removed as links, also when folder itself
    // is one; anything else that is no folder is left alone. Empty when nothing of it stays,
    // else what stayed and why.
    virtual std::string Remove(const std::string& folder) = 0;
};

}  // namespace veltro
