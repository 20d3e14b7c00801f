#include "platform/linux/stale_folders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/linux/remove_tree.h"

namespace veltro::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = "veltro-";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id and the start time the kernel gives it, so that a reused id does not pass for
// the owner. Empty when the process does not exist.
std::string ProcessStamp(long pid) {
    const std::string line = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command name, which may hold blanks and brackets; the start time is
    // the 22nd field, the 20th after the name.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return {};
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    int read = 0;
    while (read < 20 && fields >> field) ++read;
    if (read < 20) return {};
    return std::to_string(pid) + ' ' + field;
}

bool OwnerIsGone(const fs::path& folder) {
    std::istringstream stamp(ReadAll(folder / kOwnerFileName));
    long pid = 0;
    std::string started;
    if (!(stamp >> pid >> started) || pid <= 0) return false;
    return ProcessStamp(pid) != std::to_string(pid) + ' ' + started;
}

bool IsCandidate(const fs::directory_entry& entry) {
    std::error_code error;
    const std::string name = entry.path().filename().string();
    return name.compare(0, kFolderPrefix.size(), kFolderPrefix) == 0 && entry.is_directory(error) &&
           !entry.is_symlink(error) && access(entry.path().c_str(), W_OK) == 0;
}

}  // namespace

bool MarkOwner(const std::string& folder) {
    std::ofstream owner(fs::path(folder) / kOwnerFileName, std::ios::binary | std::ios::trunc);
    owner << ProcessStamp(getpid()) << '\n';
    return static_cast<bool>(owner.flush());
}

int RemoveStaleFolders(const std::string& base, const std::string& keep) {
    std::error_code error;
    const fs::path kept = fs::path(keep).lexically_normal();
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        if (entry.path().lexically_normal() == kept || !IsCandidate(entry)) continue;
        if (OwnerIsGone(entry.path())) stale.push_back(entry.path());
    }
    int removed = 0;
    for (const fs::path& folder : stale) {
        if (RemoveTree(folder.string()).empty()) ++removed;
    }
    return removed;
}

std::optional<TempDir> CreateOwnedTempDir() {
    std::optional<TempDir> folder = TempDir::Create();
    if (!folder) return folder;
    MarkOwner(folder->Path());
    RemoveStaleFolders(TempDir::BaseFolder(), folder->Path());
    return folder;
}

}  // namespace veltro::platform
