/*
 * Reads the scrambled trailer at the end of an update file, checks it, and picks the model image
 * that fits the connected device. ReadTrailer calls ReadStoredTrailer, which tries the 520-byte
 * current form and then the 320-byte short form through ReadCandidate; each candidate is
 * descrambled with ScrambleTrailer, and a short one is widened before DecodeTrailer turns the
 * bytes into fields. ReadTrailer then reads the model table that the stored modelImage points to,
 * matches DeviceModelKey against its entries and rewrites modelImage to the chosen image. Every
 * offset, length and count taken from the file goes through UpdateFileReader, which refuses ranges
 * past the end.
 */
#include "update/update_file.h"

#include <algorithm>
#include <utility>

#include "device/byte_order.h"
#include "device/command_frame.h"
#include "identity/brands.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"

namespace veltro {

namespace {

// Widening zeroes everything from this offset on, which in a short trailer also clears its
// checksum word at 316.
constexpr std::size_t kShortFieldsEnd = trailer_at::kArea4;  // fields the short form shares

using TrailerBytes = std::array<std::uint8_t, kTrailerSize>;

// An offset word, then a length word. Every trailer_at offset plus 8 stays within the 520-byte
// array.
Region RegionAt(const TrailerBytes& trailerBytes, std::size_t at) {
    return {GetU32LE(&trailerBytes[at]), GetU32LE(&trailerBytes[at + 4])};
}

// Reads the candidate of the given size from the end of the file and checks its size word and
// checksum. The bytes land at the start of trailerBytes, descrambled.
bool ReadCandidate(UpdateFileReader& file, std::size_t length, std::string_view key,
                   TrailerBytes& trailerBytes) {
    // For the current form the size word must be 516, and bytes 516..519 must hold the ByteSum of
    // bytes 0..515. For the short form these are 316 and 316..319.
    if (file.Size() < length) return false;
    const std::span<std::uint8_t> bytes(trailerBytes.data(), length);
    if (!file.ReadAt(file.Size() - length, bytes)) return false;
    // Descrambled in place before any field is read. Key bytes count from the candidate's own
    // first byte, so both forms descramble alike.
    ScrambleTrailer(bytes, key);
    const std::uint32_t covered = static_cast<std::uint32_t>(length - 4);
    return GetU32LE(&trailerBytes[trailer_at::kSize]) == covered &&
           GetU32LE(&trailerBytes[covered]) == ByteSum(&trailerBytes[0], covered);
}

// Brings a short-form trailer into the current form; it always counts as format version 3 and
// has no area4.
void WidenShortTrailer(TrailerBytes& trailerBytes) {
    std::fill(trailerBytes.begin() + kShortFieldsEnd, trailerBytes.end(), 0);
    // The size word is rewritten to the current size, and whatever version the short form stored
    // is replaced by 3, so a widened trailer always passes the version check.
    PutU32LE(&trailerBytes[trailer_at::kSize], static_cast<std::uint32_t>(kTrailerSize));
    PutU32LE(&trailerBytes[trailer_at::kFormatVersion], kMinFormatVersion);
}

// modelImage here is still the model table's offset and "present" word, not an image.
UpdateTrailer DecodeTrailer(const TrailerBytes& trailerBytes) {
    UpdateTrailer trailer;
    trailer.formatVersion = GetU32LE(&trailerBytes[trailer_at::kFormatVersion]);
    std::copy_n(trailerBytes.begin() + trailer_at::kBrand, kTrailerBrandSize,
                trailer.brand.begin());
    trailer.area0 = RegionAt(trailerBytes, trailer_at::kArea0);
    trailer.modelImage = RegionAt(trailerBytes, trailer_at::kModelTable);
    trailer.area2 = RegionAt(trailerBytes, trailer_at::kArea2);
    trailer.area1 = RegionAt(trailerBytes, trailer_at::kArea1);
    trailer.area3 = RegionAt(trailerBytes, trailer_at::kArea3);
    trailer.area4 = RegionAt(trailerBytes, trailer_at::kArea4);
    return trailer;
}

// Extended only when both the magic and the checksum of bytes 0..55 match; otherwise the same
// bytes are read as a basic table.
bool IsExtendedHeader(const std::array<std::uint8_t, kModelHeaderSize>& h) {
    return GetU32LE(&h[model_at::kHeaderMagic]) == kModelHeaderMagic &&
           GetU32LE(&h[model_at::kHeaderSum]) == ByteSum(h.data(), model_at::kHeaderSum);
}

// Basic entries are 16 bytes, so the reserved size at offset 16 is read only for extended ones.
ModelEntry DecodeEntry(const std::uint8_t* e, bool extended) {
    ModelEntry entry;
    entry.modelKey = GetU32LE(e + model_at::kEntryKey);
    entry.imageOffset = static_cast<std::int32_t>(GetU32LE(e + model_at::kEntryImageOffset));
    entry.imageLength = GetU32LE(e + model_at::kEntryImageLength);
    if (extended) entry.reservedSize = GetU32LE(e + model_at::kEntryReservedSize);
    return entry;
}

}  // namespace

// The first length is widened to 64 bits, so the sum of six 32-bit lengths cannot wrap.
std::uint64_t UpdateTrailer::TotalLength() const {
    return std::uint64_t{area0.length} + modelImage.length + area2.length + area1.length +
           area3.length + area4.length;
}

void ScrambleTrailer(std::span<std::uint8_t> data, std::string_view key) {
    // An empty key leaves the data unchanged and avoids a modulo by zero.
    if (key.empty()) return;
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] ^= static_cast<std::uint8_t>(key[i % key.size()]);
    }
}

int ReadModelTable(UpdateFileReader& file, std::uint32_t tableOffset, ModelTable& table) {
    // Reset first, so a refused table leaves no entries and format kModelTableNone.
    table = {};
    // A header cut off by the end of the file cannot be an extended one.
    std::array<std::uint8_t, kModelHeaderSize> header{};
    const bool extended = file.ReadAt(tableOffset, header) && IsExtendedHeader(header);

    std::uint64_t position = tableOffset;
    std::uint32_t count = 0;
    if (extended) {
        count = GetU32LE(&header[model_at::kHeaderCount]);
        position += kModelHeaderSize;
    } else {
        std::array<std::uint8_t, 4> word{};
        // A basic table is a count word followed by its entries, so the entries start at
        // tableOffset + 4.
        if (!file.ReadAt(tableOffset, word)) return kTrailerRefused;
        count = GetU32LE(word.data());
        position += word.size();
    }
    const std::size_t entrySize = extended ? kExtendedEntrySize : kBasicEntrySize;
    // Checked before anything is taken for the entries: the count is whatever the file says.
    if (!file.Contains(position, std::uint64_t{count} * entrySize)) return kTrailerRefused;

    // The count is bounded by the check above, so it cannot make this reserve take more than the
    // file could hold.
    table.entries.reserve(count);
    // Sized for the larger entry; basic reads fill only the first 16 bytes.
    std::array<std::uint8_t, kExtendedEntrySize> raw{};
    for (std::uint32_t i = 0; i < count; ++i, position += entrySize) {
        if (!file.ReadAt(position, std::span(raw.data(), entrySize))) {
            // A partial list is dropped and format stays kModelTableNone.
            table.entries.clear();
            return kTrailerRefused;
        }
        table.entries.push_back(DecodeEntry(raw.data(), extended));
    }
    table.format = extended ? kModelTableExtended : kModelTableBasic;
    return kTrailerOk;
}

std::uint32_t ModelKeyOf(std::string_view text) {
    std::uint32_t key = 0;
    // Byte i goes to bits 8i..8i+7. For example, "AB" gives 0x20204241. Text beyond four
    // characters is ignored.
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        key |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << (8 * i);
    }
    return key;
}

std::uint32_t DeviceModelKey(const DeviceInfo& device) {
    if (device.settingsLayout == kLayoutShort72 || device.settingsLayout == kLayoutLong) {
        Block record = device.settingsBlock;
        const std::string key = SettingsView(record, device.settingsLayout).ModelKey();
        // The first four bytes of the record's key, in the same byte order that ModelKeyOf uses.
        return GetU32LE(reinterpret_cast<const std::uint8_t*>(key.data()));
    }
    // Devices of these brands carry no model key in their settings record.
    if (BeginsWith(device.brandBlock, brand::kEStar)) return ModelKeyOf("PZKE");
    if (BeginsWith(device.brandBlock, brand::kKvo)) return ModelKeyOf("KVO ");
    // With key 0, an image is chosen only from a one-entry table or an entry whose key is 0.
    return 0;
}

std::optional<std::size_t> ChooseModelEntry(std::span<const ModelEntry> entries,
                                            std::uint32_t key) {
    // With duplicate keys the first wins. An empty table gives nullopt.
    const auto match = std::find_if(entries.begin(), entries.end(),
                                    [key](const ModelEntry& e) { return e.modelKey == key; });
    if (match != entries.end()) return static_cast<std::size_t>(match - entries.begin());
    if (entries.size() == 1) return 0;
    return std::nullopt;
}

// The current form if it checks out, else the short form.
int ReadStoredTrailer(UpdateFileReader& file, UpdateTrailer& trailer, std::string_view key) {
    TrailerBytes trailerBytes{};
    if (!ReadCandidate(file, kTrailerSize, key, trailerBytes)) {
        // The bytes of the failed 520-byte attempt are cleared before the short form is tried.
        trailerBytes.fill(0);
        if (!ReadCandidate(file, kShortTrailerSize, key, trailerBytes)) return kTrailerRefused;
        WidenShortTrailer(trailerBytes);
    }
    const UpdateTrailer record = DecodeTrailer(trailerBytes);
    // The output is left untouched on refusal.
    if (record.formatVersion < kMinFormatVersion) return kTrailerRefused;
    trailer = record;
    return kTrailerOk;
}

int ReadTrailer(UpdateFileReader& file, const DeviceInfo& device, UpdateTrailer& trailer,
                std::string_view key) {
    // Worked on a local copy, so the caller's trailer changes only on success.
    UpdateTrailer record;
    if (ReadStoredTrailer(file, record, key) != kTrailerOk) return kTrailerRefused;

    // From here on the model fields name the chosen image, {0, 0} when none applies.
    const Region stored = std::exchange(record.modelImage, Region{});
    record.modelTableFormat = kModelTableNone;
    record.reservedSize = 0;
    // The table offset is taken from the stored offset word; no table is read when the word is 0.
    if (stored.length != 0) {  // the "present" word
        const std::uint32_t tableOffset = stored.offset;
        ModelTable table;
        if (ReadModelTable(file, tableOffset, table) != kTrailerOk) return kTrailerRefused;
        record.modelTableFormat = table.format;
        // When no entry is chosen, modelImage stays {0, 0}, but modelTableFormat still records the
        // table's form.
        const auto chosen = ChooseModelEntry(table.entries, DeviceModelKey(device));
        if (chosen) {
            const ModelEntry& entry = table.entries[*chosen];
            // Offsets are 32-bit file offsets; a negative entry offset wraps as it does on disk.
            record.modelImage.offset = tableOffset + static_cast<std::uint32_t>(entry.imageOffset);
            record.modelImage.length = entry.imageLength;
            record.reservedSize = entry.reservedSize;
        }
    }
    trailer = record;
    return kTrailerOk;
}

bool PassesBrandTest(const UpdateTrailer& trailer, std::span<const std::uint8_t> buildBrand) {
    // A prefix match against the build brand accepts the file; otherwise only a generic build
    // accepts it.
    if (BeginsWith(trailer.brand, buildBrand)) return true;
    return IsGenericBrand(buildBrand);
}

}  // namespace veltro
