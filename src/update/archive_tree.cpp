// Walking and removing the folder a package was unpacked into. The package decides what is in
// it, links included, so nothing here follows a link.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    EntryKind kind;
};

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order NTFS lists a folder in, which decided which file of a package was taken: names
// compared with letters upper-cased. Names alike but for case keep a fixed order here.
bool ListingLess(const Entry& a, const Entry& b) {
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

EntryKind KindOf(fs::file_status status) {
    if (fs::is_symlink(status)) return EntryKind::Link;
    if (fs::is_directory(status)) return EntryKind::Directory;
    if (fs::is_regular_file(status)) return EntryKind::File;
    return EntryKind::Other;
}

// A trailing "/" would make the system resolve a link named by the path.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsRealFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(WithoutTrailingSlashes(path), error));
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder's entries, or nullopt when it cannot be listed.
std::optional<std::vector<Entry>> List(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(WithoutTrailingSlashes(folder), error);
    if (error) return std::nullopt;
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        entries.push_back(
            {it->path().filename().string(), statusError ? EntryKind::Other : KindOf(status)});
    }
    std::sort(entries.begin(), entries.end(), ListingLess);
    return entries;
}

}  // namespace

int FindFiles(const std::string& folder, const FindVisitor& visitor, bool recurse,
              std::string& result) {
    if (!IsRealFolder(folder)) return -1;
    std::optional<std::vector<Entry>> listed = List(folder);
    if (!listed) return -1;
    std::vector<Entry> entries;
    if (!recurse) entries = {{".", EntryKind::Directory}, {"..", EntryKind::Directory}};
    entries.insert(entries.end(), listed->begin(), listed->end());

    int count = 0;
    for (const Entry& entry : entries) {
        const std::string path = Join(folder, entry.name);
        if (recurse && entry.kind == EntryKind::Directory) {
            const int found = FindFiles(path + "/", visitor, recurse, result);
            if (found > 0) count += found;
            continue;
        }
        ++count;
        if (visitor(path, entry.kind, result)) break;
    }
    return count;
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

std::string FindUpdateFile(const std::string& unpackFolder) {
    std::string result;
    FindFiles(unpackFolder, UpdateFileVisitor, true, result);
    return result;
}

void DeleteTree(const std::string& folder) {
    const std::string path = WithoutTrailingSlashes(folder);
    if (path.empty() || path == "/") return;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return;
    if (fs::is_symlink(status)) {
        fs::remove(path, error);
        return;
    }
    if (!fs::is_directory(status)) return;
    // A package may hold folders without write or search permission for their owner; they
    // could be neither emptied nor removed otherwise.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    error);
    if (std::optional<std::vector<Entry>> entries = List(path)) {
        for (const Entry& entry : *entries) {
            const std::string entryPath = Join(path, entry.name);
            if (entry.kind == EntryKind::Directory) {
                DeleteTree(entryPath);
            } else {
                fs::remove(entryPath, error);
            }
        }
    }
    fs::remove(path, error);
}

}  // namespace veltro
