/*
 * Walks and removes folder trees without following reparse points, holding an open handle on the
 * folder a walk stands in and on each folder above it. HandleWalk keeps that stack of handles:
 * Open holds the top, EnterWide pushes a checked subfolder, Leave pops one, and names are always
 * resolved under the path of the innermost held folder. MeasureFolder and Remover both drive a
 * walk depth first with their own stack of pending subfolders, one list per level, kept in step
 * with the walk's stack. Every folder is opened through OpenPlainFolder, which refuses anything
 * that is a link or not a folder.
 */
#include "platform/windows/folder_tree.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/windows/wide_text.h"

namespace veltro::platform {
namespace {

// Backup semantics lets CreateFileW open a folder at all; the open-reparse-point flag makes it
// open a link itself instead of its target.
constexpr DWORD kNoFollowFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

struct Entry {
    std::wstring name;
    DWORD attributes;
    std::uint64_t size;
};

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsPlainFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLink(attributes);
}

EntryKind KindOf(DWORD attributes) {
    // A link is recognised before the folder bit is checked, so a junction to a folder comes out
    // as Link, not Directory.
    if (IsLink(attributes)) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

// A name of one step: nothing that climbs, roots, or reaches a stream.
bool IsOneStep(const std::wstring& name) {
    // Rejects the empty name, . and .., and any name with a backslash, slash or colon; a:b, for
    // one, is refused.
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

std::string Because(const std::string& what, DWORD error) {
    return what + ": " + SystemErrorText(error);
}

// The folder at path, opened without following a reparse point at its place and without
// delete sharing; null when it is no plain folder or cannot be opened.
HANDLE OpenPlainFolder(const std::wstring& path) {
    const HANDLE folder =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, kNoFollowFlags, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    // The opened handle is checked, not the path, so what was actually opened decides; a link or a
    // file closes the handle and leaves ERROR_DIRECTORY for the caller's message.
    if (!GetFileInformationByHandle(folder, &info) || !IsPlainFolder(info.dwFileAttributes)) {
        CloseHandle(folder);
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return folder;
}

class HandleWalk final : public FolderWalk {
  public:
    static std::unique_ptr<HandleWalk> Open(const std::wstring& path) {
        // An empty path is what LongPath gives on failure.
        if (path.empty()) return nullptr;
        const HANDLE folder = OpenPlainFolder(path);
        if (folder == nullptr) return nullptr;
        return std::unique_ptr<HandleWalk>(new HandleWalk(path, folder));
    }
    ~HandleWalk() override {
        // Closes every folder still held, the top one included.
        for (const Held& held : held_) CloseHandle(held.handle);
    }
    HandleWalk(const HandleWalk&) = delete;
    HandleWalk& operator=(const HandleWalk&) = delete;

    // The entries with what the listing tells of them; nullopt when the folder cannot be listed.
    std::optional<std::vector<Entry>> ListEntries() {
        WIN32_FIND_DATAW found{};
        const HANDLE listing =
            FindFirstFileExW((Here() + L"\\*").c_str(), FindExInfoBasic, &found,
                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (listing == INVALID_HANDLE_VALUE) {
            // A listing with no match at all is an empty folder, not a failure.
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<Entry>{};
            failure_ = Because("cannot list", GetLastError());
            return std::nullopt;
        }
        std::vector<Entry> entries;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            // The high and low halves join: high 1 and low 5 give 4294967301 bytes.
            const std::uint64_t size =
                (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
            entries.push_back({name, found.dwFileAttributes, size});
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
        return entries;
    }

    std::optional<std::vector<FolderEntry>> List() override {
        auto entries = ListEntries();
        if (!entries) return std::nullopt;
        std::vector<FolderEntry> listed;
        listed.reserve(entries->size());
        for (const Entry& entry : *entries) {
            listed.push_back({Narrow(entry.name), KindOf(entry.attributes)});
        }
        return listed;
    }

    bool Enter(const std::string& name) override { return EnterWide(Widen(name)); }

    bool EnterWide(const std::wstring& name) {
        // Checked before any path is built, so a name can never reach outside the folder the walk
        // stands in.
        if (!IsOneStep(name)) {
            failure_ = "cannot enter '" + Narrow(name) + "': not a name of one step";
            return false;
        }
        const std::wstring path = Here() + L"\\" + name;
        const HANDLE folder = OpenPlainFolder(path);
        if (folder == nullptr) {
            failure_ = Because("cannot enter '" + Narrow(name) + "'", GetLastError());
            return false;
        }
        held_.push_back({path, folder});
        return true;
    }

    // The folders above stay held, so the one left is still where it was.
    bool Leave() override {
        // The top folder is never left: with only it held, Leave refuses.
        if (held_.size() < 2) return false;
        CloseHandle(held_.back().handle);
        held_.pop_back();
        return true;
    }

    const std::wstring& Here() const { return held_.back().path; }
    // Zero while the walk stands in the top folder.
    std::size_t Depth() const { return held_.size() - 1; }
    const std::string& Failure() const { return failure_; }

  private:
    struct Held {
        std::wstring path;
        HANDLE handle;
    };
    HandleWalk(const std::wstring& path, HANDLE folder) : held_{{path, folder}} {}

    std::vector<Held> held_;  // the top first
    std::string failure_;
};

// Counts every entry of the folder the walk stands in; returns its plain subfolders.
std::vector<std::wstring> CountHere(HandleWalk& walk, const FolderUsage& caps, FolderUsage& usage) {
    std::vector<std::wstring> subfolders;
    const auto entries = walk.ListEntries();
    if (!entries) return subfolders;
    for (const Entry& entry : *entries) {
        // The entry is counted before the cap is checked, so the entry that passes the cap is
        // included in the usage, and no subfolder after it is collected.
        usage.entries += 1;
        usage.bytes += entry.size;
        if (Passes(usage, caps)) break;
        if (IsPlainFolder(entry.attributes)) subfolders.push_back(entry.name);
    }
    return subfolders;
}

// Empties and removes a folder tree, one level of the walk at a time.
class Remover {
  public:
    explicit Remover(std::unique_ptr<HandleWalk> walk) : walk(std::move(walk)) {}

    std::string Run() {
        // Works depth first: each level is emptied of files when it is entered, its subfolders are
        // taken one by one from the back, and a level with none left is left and then removed from
        // its parent.
        const std::wstring top = walk->Here();
        levels.push_back({top, EmptyFiles()});
        while (true) {
            std::vector<std::wstring>& pending = levels.back().subfolders;
            if (!pending.empty()) {
                const std::wstring next = std::move(pending.back());
                pending.pop_back();
                if (walk->EnterWide(next)) {
                    levels.push_back({next, EmptyFiles()});
                } else {
                    // A subfolder that cannot be entered is noted and passed over, and its
                    // siblings are still processed.
                    Note(walk->Failure());
                }
                continue;
            }
            if (levels.size() == 1) break;
            const std::wstring name = levels.back().name;
            // Leave closes the child's handle first, because a handle opened without delete
            // sharing would keep the child from being removed.
            walk->Leave();
            levels.pop_back();
            Remove(walk->Here() + L"\\" + name, RemoveDirectoryW);
        }
        // The top folder is held the same way, so the walk has to go before the top can be
        // removed.
        walk.reset();
        Remove(top, RemoveDirectoryW);
        return failure;
    }

  private:
    struct Level {
        std::wstring name;
        std::vector<std::wstring> subfolders;
    };

    // Removes every entry of the folder the walk stands in but its plain subfolders, which it
    // returns.
    std::vector<std::wstring> EmptyFiles() {
        std::vector<std::wstring> subfolders;
        const auto entries = walk->ListEntries();
        if (!entries) {
            Note(walk->Failure());
            return subfolders;
        }
        for (const Entry& entry : *entries) {
            if (IsPlainFolder(entry.attributes)) {
                subfolders.push_back(entry.name);
                continue;
            }
            const std::wstring path = walk->Here() + L"\\" + entry.name;
            if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
                // DeleteFileW fails on a read-only file, so that bit is cleared first and the
                // other attributes are kept.
                SetFileAttributesW(path.c_str(), entry.attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            // A junction or a directory link is removed as a folder, which leaves its target.
            Remove(path,
                   (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW : DeleteFileW);
        }
        return subfolders;
    }

    void Remove(const std::wstring& path, BOOL(WINAPI* remove)(LPCWSTR)) {
        if (remove(path.c_str())) return;
        const DWORD error = GetLastError();
        // Something that is already gone counts as removed.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        Note(Because("cannot remove '" + Narrow(path) + "'", error));
    }

    void Note(const std::string& why) {
        if (failure.empty()) failure = why;  // the first cause says enough
    }

    std::unique_ptr<HandleWalk> walk;
    std::vector<Level> levels;
    std::string failure;
};

}  // namespace

std::wstring LongPath(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (wide.empty()) return {};
    // The first call, with no buffer, asks for the size including the terminator; the second
    // returns the length without it, so a result that is not below size means the path no longer
    // fits.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) return {};
    full.resize(written);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    // A share path \\server\share\x becomes \\?\UNC\server\share\x.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::unique_ptr<FolderWalk> WindowsFolderTree::Walk(const std::string& folder) {
    return HandleWalk::Open(LongPath(folder));
}

std::string WindowsFolderTree::Remove(const std::string& folder) {
    return RemoveTree(folder);
}

FolderUsage MeasureFolder(const std::string& folder, const FolderUsage& caps) {
    FolderUsage usage;
    const std::unique_ptr<HandleWalk> walk = HandleWalk::Open(LongPath(folder));
    if (!walk) return usage;
    // The subfolders still to be entered, one list per level the walk stands below the top.
    std::vector<std::vector<std::wstring>> pending{CountHere(*walk, caps, usage)};
    // Stops as soon as either cap is passed, even deep below the top.
    while (!Passes(usage, caps)) {
        std::vector<std::wstring>& here = pending.back();
        if (!here.empty()) {
            const std::wstring next = std::move(here.back());
            here.pop_back();
            // One that cannot be entered (gone, or no longer a folder) is passed over.
            if (walk->EnterWide(next)) pending.push_back(CountHere(*walk, caps, usage));
            continue;
        }
        pending.pop_back();
        // Emptying the top level's list ends the walk; below the top, each further pending list
        // matches one folder that was entered.
        if (pending.empty() || !walk->Leave()) break;
    }
    return usage;
}

std::string RemoveTree(const std::string& folder) {
    const std::wstring path = LongPath(folder);
    if (path.empty()) return {};
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing folder leaves nothing to remove, so the result is empty with no failure.
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    // A link at the folder's own place is removed as itself, and its target is never walked.
    if (IsLink(attributes)) {
        const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                                 ? RemoveDirectoryW(path.c_str())
                                 : DeleteFileW(path.c_str());
        if (removed) return {};
        return Because("cannot remove the link '" + folder + "'", GetLastError());
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    std::unique_ptr<HandleWalk> walk = HandleWalk::Open(path);
    // A failure here comes from OpenPlainFolder, and the message reports its last error.
    if (!walk) return Because("cannot remove '" + folder + "'", GetLastError());
    return Remover(std::move(walk)).Run();
}

}  // namespace veltro::platform
