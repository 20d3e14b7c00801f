// Walking and removing the folder a package was unpacked into. The package decides what is in
// it, links included, so nothing here follows a link.

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "update/archive.h"

namespace veltro {
namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order NTFS lists a folder in, which decided which file of a package was taken: names
// compared with letters upper-cased. Names alike but for case keep a fixed order here.
bool ListingLess(const FolderEntry& a, const FolderEntry& b) {
    const auto less = [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) <
               static_cast<unsigned char>(UpperAscii(y));
    };
    if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                     less)) {
        return true;
    }
    if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                     less)) {
        return false;
    }
    return a.name < b.name;
}

// A trailing "/" would make the system resolve a link named by the path.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The listing of the folder the walk stands in, in listing order; nullopt when it cannot be
// listed.
std::optional<std::vector<FolderEntry>> ListInOrder(FolderWalk& walk) {
    std::optional<std::vector<FolderEntry>> entries = walk.List();
    if (entries) std::sort(entries->begin(), entries->end(), ListingLess);
    return entries;
}

// One folder of a walk: its listing, how far the walk got in it, and the visitor calls so far.
struct Level {
    std::string path;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
    int count = 0;
};

// The walk keeps its own stack rather than recursing: a package decides how deep it nests.
class Finder {
  public:
    Finder(FolderWalk& walk, const FindVisitor& visitor, std::string& result)
        : walk(walk), visitor(visitor), result(result) {}

    int Run(Level top, bool recurse);

  private:
    void Visit(Level& level, bool recurse);
    void EnterSubFolder(const std::string& path, const std::string& name);

    FolderWalk& walk;
    const FindVisitor& visitor;
    std::string& result;
    std::vector<Level> levels;
    bool lost = false;  // the walk could not get back to a folder above
};

// A sub-folder that cannot be entered or listed is passed over, as one without files would be.
void Finder::EnterSubFolder(const std::string& path, const std::string& name) {
    if (!walk.Enter(name)) return;
    if (std::optional<std::vector<FolderEntry>> entries = ListInOrder(walk)) {
        levels.push_back({path + "/", std::move(*entries)});
    } else if (!walk.Leave()) {
        lost = true;
    }
}

void Finder::Visit(Level& level, bool recurse) {
    const FolderEntry entry = level.entries[level.next++];
    const std::string path = Join(level.path, entry.name);
    if (recurse && entry.kind == EntryKind::Directory) return EnterSubFolder(path, entry.name);
    ++level.count;
    if (visitor(path, entry.kind, result)) level.next = level.entries.size();
}

int Finder::Run(Level top, bool recurse) {
    levels.push_back(std::move(top));
    while (!lost) {
        Level& level = levels.back();
        if (level.next < level.entries.size()) {
            Visit(level, recurse);
            continue;
        }
        const int count = level.count;
        levels.pop_back();
        if (levels.empty()) return count;
        levels.back().count += count;
        lost = !walk.Leave();
    }
    return -1;
}

}  // namespace

int FindFiles(FolderTree& tree, const std::string& folder, const FindVisitor& visitor, bool recurse,
              std::string& result) {
    const std::unique_ptr<FolderWalk> walk = tree.Walk(WithoutTrailingSlashes(folder));
    if (!walk) return -1;
    std::optional<std::vector<FolderEntry>> entries = ListInOrder(*walk);
    if (!entries) return -1;
    Level top{folder, {}};
    if (!recurse) top.entries = {{".", EntryKind::Directory}, {"..", EntryKind::Directory}};
    top.entries.insert(top.entries.end(), entries->begin(), entries->end());
    return Finder(*walk, visitor, result).Run(std::move(top), recurse);
}

bool UpdateFileVisitor(const std::string& entryPath, EntryKind kind, std::string& result) {
    if (kind != EntryKind::File) return false;
    const std::size_t dot = entryPath.rfind('.');
    const std::string_view extension = dot == std::string::npos
                                           ? std::string_view(entryPath)
                                           : std::string_view(entryPath).substr(dot + 1);
    constexpr std::string_view kExtension = "vup";
    if (!std::equal(extension.begin(), extension.end(), kExtension.begin(), kExtension.end(),
                    [](char a, char b) { return LowerAscii(a) == b; })) {
        return false;
    }
    result = entryPath;
    return true;
}

std::string FindUpdateFile(FolderTree& tree, const std::string& unpackFolder) {
    std::string result;
    // A tree moved under the walk may have led it out of the package.
    return FindFiles(tree, unpackFolder, UpdateFileVisitor, true, result) < 0 ? "" : result;
}

std::string DeleteTree(FolderTree& tree, const std::string& folder) {
    return tree.Remove(folder);
}

}  // namespace veltro
