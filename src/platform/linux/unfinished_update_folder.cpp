#include "platform/linux/unfinished_update_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace veltro::platform {

namespace {

constexpr std::string_view kPrefix = "unfinished-update-";
constexpr std::string_view kAny = "any";

std::string Cause(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string PartName(const std::optional<std::uint32_t>& part) {
    return part ? std::to_string(*part) : std::string(kAny);
}

std::string RecordName(const DeviceKey& key) {
    return std::string(kPrefix) + PartName(key.firmwareVersion) + "-" + PartName(key.capacity);
}

// false when the text is neither a number nor "any".
bool ParsePart(std::string_view text, std::optional<std::uint32_t>& part) {
    if (text == kAny) {
        part.reset();
        return true;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    part = value;
    return true;
}

// The key a record's name holds; a name that does not parse stands for any device, since it can
// only have come from a record of some device.
DeviceKey KeyOfRecord(std::string_view name) {
    const std::string_view parts = name.substr(kPrefix.size());
    const std::size_t dash = parts.find('-');
    DeviceKey key;
    if (dash == std::string_view::npos || !ParsePart(parts.substr(0, dash), key.firmwareVersion) ||
        !ParsePart(parts.substr(dash + 1), key.capacity)) {
        return {};
    }
    return key;
}

// Makes the folder and its missing parents, private to the user like the rest of the state.
std::string MakeFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return Cause("mkdir " + part, errno);
        }
        if (slash == std::string::npos) return {};
    }
}

std::string SyncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Cause("open " + path, errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    return synced == 0 ? std::string() : Cause("fsync " + path, error);
}

std::string WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Cause("write", n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes the file under a temporary name, syncs it and renames it into place.
std::string WriteDurably(const std::string& folder, const std::string& name,
                         const std::string& text) {
    std::string pattern = folder + "/." + name + "-XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Cause("create " + pattern, errno);
    std::string failure = WriteAll(fd, text);
    if (failure.empty() && ::fsync(fd) != 0) failure = Cause("fsync", errno);
    if (::close(fd) != 0 && failure.empty()) failure = Cause("close", errno);
    const std::string target = folder + "/" + name;
    if (failure.empty() && ::rename(temp.data(), target.c_str()) != 0) {
        failure = Cause("rename to " + target, errno);
    }
    if (!failure.empty()) {
        ::unlink(temp.data());
        return std::string(temp.data()) + ": " + failure;
    }
    return SyncFolder(folder);
}

struct Listing {
    std::vector<std::string> records;
    int error = 0;  // why the folder could not be read
};

Listing ListRecords(const std::string& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // No folder yet: no update has ever begun here.
        if (errno != ENOENT) listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, kPrefix.size()) == kPrefix) listing.records.emplace_back(name);
    }
    listing.error = errno;
    ::closedir(dir);
    return listing;
}

}  // namespace

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/veltro";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/state/veltro";
}

std::string UnfinishedUpdateFolder::Begin(const DeviceKey& key) {
    if (folder.empty()) return "no state folder to keep the update's record in (no home is known)";
    if (std::string failure = MakeFolder(folder); !failure.empty()) return failure;
    const std::string text = "firmwareVersion " + PartName(key.firmwareVersion) + "\ncapacity " +
                             PartName(key.capacity) + "\n";
    return WriteDurably(folder, RecordName(key), text);
}

std::string UnfinishedUpdateFolder::Finish(const DeviceKey& key) {
    const Listing listing = ListRecords(folder);
    if (listing.error != 0) return Cause("cannot read " + folder, listing.error);
    std::string failure;
    bool removed = false;
    for (const std::string& name : listing.records) {
        if (!KeyOfRecord(name).Matches(key)) continue;
        const std::string path = folder + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (failure.empty()) failure = Cause("unlink " + path, errno);
        } else {
            removed = true;
        }
    }
    // Should the removal not reach the disk, the device only shows as unfinished once more.
    if (removed) SyncFolder(folder);
    return failure;
}

bool UnfinishedUpdateFolder::Holds(const DeviceKey& key) {
    if (folder.empty()) return false;
    const Listing listing = ListRecords(folder);
    if (listing.error != 0) return true;
    for (const std::string& name : listing.records) {
        if (KeyOfRecord(name).Matches(key)) return true;
    }
    return false;
}

}  // namespace veltro::platform
