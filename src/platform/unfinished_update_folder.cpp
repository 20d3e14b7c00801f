#include "platform/unfinished_update_folder.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/record_files.h"

namespace veltro::platform {

namespace {

constexpr std::string_view kPrefix = "unfinished-update-";
constexpr std::string_view kAny = "any";
constexpr std::size_t kHashDigits = 16;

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

// The kind of the record in the folder when it belongs to the device; none when it does not.
std::optional<DeviceKeyKind> KindIfMatches(const std::string& folder, const std::string& file,
                                           const DeviceKey& device) {
    RecordKey record = KeyOfRecord(file);
    if (record.key.kind != DeviceKeyKind::Model) {
        if (record.key.kind != device.kind || record.hash != NameHash(device.name)) return {};
        // The hashes agree: the name the file holds decides.
        record.key.name = device.name;
        if (!RecordMayHold(folder + "/" + file, RecordText(record.key))) return {};
    }
    if (!record.key.Matches(device)) return {};
    return record.key.kind;
}

}  // namespace

std::string UnfinishedUpdateFolder::Begin(const DeviceKey& key) {
    if (folder.empty()) return "no state folder to keep the update's record in (no home is known)";
    if (std::string failure = MakeRecordFolder(folder); !failure.empty()) return failure;
    return WriteRecordDurably(folder, RecordName(key), RecordText(key));
}

std::string UnfinishedUpdateFolder::Finish(const DeviceKey& key) {
    const RecordListing listing = ListRecords(folder, std::string(kPrefix));
    if (!listing.error.empty()) return "cannot read " + folder + ": " + listing.error;
    std::string failure;
    bool removed = false;
    for (const std::string& name : listing.names) {
        if (!KindIfMatches(folder, name, key)) continue;
        if (std::string why = RemoveRecord(folder + "/" + name); !why.empty()) {
            if (failure.empty()) failure = std::move(why);
        } else {
            removed = true;
        }
    }
    // Should the removal not reach the disk, the device only shows as unfinished once more.
    if (removed) SyncRecordFolder(folder);
    return failure;
}

std::optional<DeviceKeyKind> UnfinishedUpdateFolder::Match(const DeviceKey& key) {
    if (folder.empty()) return std::nullopt;
    const RecordListing listing = ListRecords(folder, std::string(kPrefix));
    if (!listing.error.empty()) return DeviceKeyKind::Model;
    std::optional<DeviceKeyKind> found;
    for (const std::string& name : listing.names) {
        const std::optional<DeviceKeyKind> kind = KindIfMatches(folder, name, key);
        if (kind && kind != DeviceKeyKind::Model) return kind;
        if (kind) found = kind;
    }
    return found;
}

}  // namespace veltro::platform
