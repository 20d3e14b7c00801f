#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "identity/device_info.h"
#include "update/update_file_reader.h"

namespace veltro {

// Results of ReadTrailer.
inline constexpr int kTrailerOk = 0;
inline constexpr int kTrailerRefused = -1;  // not an update file of a supported form

// The trailer sits in the last bytes of the file, scrambled.
inline constexpr std::size_t kTrailerSize = 520;       // current form
inline constexpr std::size_t kShortTrailerSize = 320;  // short form
inline constexpr std::size_t kTrailerBrandSize = 256;
inline constexpr std::uint32_t kMinFormatVersion = 3;

// Model tables.
inline constexpr std::int32_t kModelTableNone = 0;
inline constexpr std::int32_t kModelTableExtended = 1;
inline constexpr std::int32_t kModelTableBasic = -1;
inline constexpr std::size_t kModelHeaderSize = 60;
inline constexpr std::uint32_t kModelHeaderMagic = 0x12345678;
inline constexpr std::size_t kExtendedEntrySize = 220;
inline constexpr std::size_t kBasicEntrySize = 16;

// Trailer field offsets (current form; the short form shares those up to 304).
namespace trailer_at {
inline constexpr std::size_t kSize = 0;
inline constexpr std::size_t kFormatVersion = 4;
inline constexpr std::size_t kBrand = 8;
inline constexpr std::size_t kArea0 = 264;
inline constexpr std::size_t kModelTable = 272;
inline constexpr std::size_t kArea2 = 280;
inline constexpr std::size_t kArea1 = 288;
inline constexpr std::size_t kArea3 = 296;
inline constexpr std::size_t kArea4 = 304;
}  // namespace trailer_at

// Model table field offsets: the extended header, then the entries (basic ones end at 16).
namespace model_at {
inline constexpr std::size_t kHeaderMagic = 4;
inline constexpr std::size_t kHeaderCount = 12;
inline constexpr std::size_t kHeaderSum = 56;  // ByteSum of header bytes 0..55
inline constexpr std::size_t kEntryKey = 0;
inline constexpr std::size_t kEntryImageOffset = 4;
inline constexpr std::size_t kEntryImageLength = 8;
inline constexpr std::size_t kEntryReservedSize = 16;
}  // namespace model_at

// A byte range of the update file; length 0 means the region is absent.
struct Region {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const Region&) const = default;
};

// The trailer record, always in current form. As stored in a file, modelImage holds the model
// table's offset and its "present" word; ReadTrailer rewrites it to the chosen model image
// (offset and length in the file, {0, 0} when none applies), which is what the writers need.
struct UpdateTrailer {
    std::uint32_t formatVersion = kMinFormatVersion;
    std::array<std::uint8_t, kTrailerBrandSize> brand{};  // GBK
    Region area0;
    Region modelImage;
    Region area2;
    Region area1;
    Region area3;
    Region area4;
    // Set by ReadTrailer; the memory layout depends on them.
    std::int32_t modelTableFormat = kModelTableNone;
    std::uint32_t reservedSize = 0;

    // The six region lengths added up (the amount an update writes before padding).
    std::uint64_t TotalLength() const;
};

// XORs data with the key, byte i with key byte i mod 8 counted from the trailer's first byte.
// Scrambling and descrambling are the same operation.
void ScrambleTrailer(std::span<std::uint8_t> data, std::string_view key = settings::kTrailerKey);

// One entry of a model table. A basic entry carries no reserved size (0 here).
struct ModelEntry {
    std::uint32_t modelKey = 0;    // four ASCII bytes read as one little-endian u32
    std::int32_t imageOffset = 0;  // from the start of the model table
    std::uint32_t imageLength = 0;
    std::uint32_t reservedSize = 0;
    bool operator==(const ModelEntry&) const = default;
};

struct ModelTable {
    std::int32_t format = kModelTableNone;  // kModelTableExtended or kModelTableBasic once read
    std::vector<ModelEntry> entries;
};

// Reads the model table at tableOffset. A table whose header, count or entries do not lie
// wholly inside the file is refused (kTrailerRefused); so is a count the file cannot hold.
int ReadModelTable(UpdateFileReader& file, std::uint32_t tableOffset, ModelTable& table);

// Four key bytes as the u32 they are compared as. Shorter text is padded with blanks.
std::uint32_t ModelKeyOf(std::string_view text);

// The connected device's model key: from its settings record (short-72 and long layouts), else
// derived from its brand block, else 0.
std::uint32_t DeviceModelKey(const DeviceInfo& device);

// The entry to use for the key: the first one whose key matches; failing that the only entry of
// a one-entry table; else none.
std::optional<std::size_t> ChooseModelEntry(std::span<const ModelEntry> entries, std::uint32_t key);

// Finds, descrambles and checks the trailer (either form, format version 3 or more) and gives it
// as stored, in current form: modelImage still holds the model table's offset and "present"
// word, modelTableFormat and reservedSize are 0. For tools that describe a file.
int ReadStoredTrailer(UpdateFileReader& file, UpdateTrailer& trailer,
                      std::string_view key = settings::kTrailerKey);

// Finds, descrambles and checks the trailer, then picks the device's model image from the model
// table. On kTrailerOk, trailer holds the record with modelImage rewritten, modelTableFormat and
// reservedSize. The file stays open.
int ReadTrailer(UpdateFileReader& file, const DeviceInfo& device, UpdateTrailer& trailer,
                std::string_view key = settings::kTrailerKey);

// Whether the file may be written to devices of a build with this brand: the trailer's brand
// begins with the build brand, or the build is generic (21 blanks) and takes every file.
bool PassesBrandTest(const UpdateTrailer& trailer,
                     std::span<const std::uint8_t> buildBrand = settings::kBuildBrand);

}  // namespace veltro
