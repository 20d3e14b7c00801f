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
#include <optional>
#include <string_view>
#include <vector>

namespace veltro::platform {

namespace {

constexpr std::string_view kPrefix = "unfinished-update-";
constexpr std::string_view kAny = "any";
constexpr std::size_t kHashDigits = 16;

std::string Cause(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

std::string PartName(const std::optional<std::uint32_t>& part) {
    return part ? std::to_string(*part) : std::string(kAny);
}

std::string_view KindWord(DeviceKeyKind kind) {
    switch (kind) {
        case DeviceKeyKind::DeviceFolder:
            return "folder";
        case DeviceKeyKind::Serial:
            return "serial";
        case DeviceKeyKind::Model:
            break;
    }
    return {};
}

// FNV-1a: the same on every build and every system, unlike std::hash, so that a record outlives
// the program that wrote it.
std::string NameHash(const std::string& name) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kHashDigits, '0');
    for (std::size_t i = kHashDigits; i-- > 0; hash >>= 4) text[i] = kDigits[hash & 0xF];
    return text;
}

// A name may hold anything a file name cannot (slashes, any length): the file's name carries its
// hash, the file's text the name itself.
std::string RecordName(const DeviceKey& key) {
    std::string name =
        std::string(kPrefix) + PartName(key.firmwareVersion) + "-" + PartName(key.capacity);
    if (key.kind != DeviceKeyKind::Model) {
        // Appended piece by piece: g++ 12 at -O3 misreads one long concatenation as an
        // overlapping copy.
        name += '-';
        name += KindWord(key.kind);
        name += '-';
        name += NameHash(key.name);
    }
    return name;
}

std::string RecordText(const DeviceKey& key) {
    std::string text = "firmwareVersion " + PartName(key.firmwareVersion) + "\ncapacity " +
                       PartName(key.capacity) + "\n";
    if (key.kind != DeviceKeyKind::Model) {
        text += std::string(KindWord(key.kind)) + " " + key.name + "\n";
    }
    return text;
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

bool ParseKind(std::string_view word, DeviceKeyKind& kind) {
    for (const DeviceKeyKind named : {DeviceKeyKind::DeviceFolder, DeviceKeyKind::Serial}) {
        if (word == KindWord(named)) {
            kind = named;
            return true;
        }
    }
    return false;
}

bool IsHash(std::string_view text) {
    return text.size() == kHashDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::vector<std::string_view> SplitAtDashes(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t dash; (dash = text.find('-')) != std::string_view::npos;
         text.remove_prefix(dash + 1)) {
        parts.push_back(text.substr(0, dash));
    }
    parts.push_back(text);
    return parts;
}

// What a record's name tells of its key: the model's parts, and of a device with a name of its
// own the kind of name and its hash.
struct RecordKey {
    DeviceKey key;
    std::string hash;
};

// A name that does not parse stands for any device, since it can only have come from a record
// of some device.
RecordKey KeyOfRecord(std::string_view name) {
    const std::vector<std::string_view> parts = SplitAtDashes(name.substr(kPrefix.size()));
    RecordKey record;
    const bool model = parts.size() == 2;
    const bool named =
        parts.size() == 4 && ParseKind(parts[2], record.key.kind) && IsHash(parts[3]);
    if ((!model && !named) || !ParsePart(parts[0], record.key.firmwareVersion) ||
        !ParsePart(parts[1], record.key.capacity)) {
        return {};
    }
    if (named) record.hash = parts[3];
    return record;
}

// Whether the file holds the text; a file that is there and cannot be read may hold it.
bool MayHold(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    std::string held(text.size() + 1, '\0');
    std::size_t done = 0;
    ssize_t n = 1;
    while (done < held.size() && n != 0) {
        n = ::read(fd, held.data() + done, held.size() - done);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (n < 0) return true;
    held.resize(done);
    return held == text;
}

// The kind of the record in the folder when it belongs to the device; none when it does not.
std::optional<DeviceKeyKind> KindIfMatches(const std::string& folder, const std::string& file,
                                           const DeviceKey& device) {
    RecordKey record = KeyOfRecord(file);
    if (record.key.kind != DeviceKeyKind::Model) {
        if (record.key.kind != device.kind || record.hash != NameHash(device.name)) return {};
        // The hashes agree: the name the file holds decides.
        record.key.name = device.name;
        if (!MayHold(folder + "/" + file, RecordText(record.key))) return {};
    }
    if (!record.key.Matches(device)) return {};
    return record.key.kind;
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
    return WriteDurably(folder, RecordName(key), RecordText(key));
}

std::string UnfinishedUpdateFolder::Finish(const DeviceKey& key) {
    const Listing listing = ListRecords(folder);
    if (listing.error != 0) return Cause("cannot read " + folder, listing.error);
    std::string failure;
    bool removed = false;
    for (const std::string& name : listing.records) {
        if (!KindIfMatches(folder, name, key)) continue;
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

std::optional<DeviceKeyKind> UnfinishedUpdateFolder::Match(const DeviceKey& key) {
    if (folder.empty()) return std::nullopt;
    const Listing listing = ListRecords(folder);
    if (listing.error != 0) return DeviceKeyKind::Model;
    std::optional<DeviceKeyKind> found;
    for (const std::string& name : listing.records) {
        const std::optional<DeviceKeyKind> kind = KindIfMatches(folder, name, key);
        if (kind && kind != DeviceKeyKind::Model) return kind;
        if (kind) found = kind;
    }
    return found;
}

}  // namespace veltro::platform
