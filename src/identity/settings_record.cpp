/*
 * Reads and writes the device's settings record in its three layouts. ClassifySettings tells the
 * layout by which checksum matches, and SealSettings recomputes the checksum for a given layout.
 * SettingsView reads and writes fields at offsets chosen by whether the layout is long. Edits made
 * through a view leave the checksum stale until the record is sealed again with the same layout.
 */
#include "identity/settings_record.h"

#include <algorithm>

#include "device/byte_order.h"
#include "device/command_frame.h"

namespace veltro {

namespace {

// The checksum is a little-endian 32-bit byte sum of `covered` bytes starting at byte 4.
constexpr std::size_t kChecksumAt = 0;
constexpr std::size_t kCoveredFrom = 4;
constexpr std::size_t kCoveredShort24 = 24;
constexpr std::size_t kCoveredShort72 = 72;
// The long sum covers bytes 4..62, which includes the marker at 59..62.
constexpr std::size_t kCoveredLong = 59;
constexpr std::size_t kLongMarkerAt = 59;
// Used for the settings version only when the info block is not valid; otherwise byte 17 of the
// info block is used.
constexpr std::size_t kLongSettingsVersionAt = 55;
constexpr std::size_t kInfoSettingsVersionAt = 17;
constexpr std::size_t kShort24ClearedEnd = 12;  // bytes 4..11

// Short layouts.
constexpr std::size_t kShortTimeZoneAt = 10;
// Day start and end lie inside the short-24 sum (bytes 4..27), but the model key and program
// version at 28..35 are covered only by the short-72 sum.
constexpr std::size_t kShortDayStartAt = 24;
constexpr std::size_t kShortDayEndAt = 25;
constexpr std::size_t kShortModelKeyAt = 28;
constexpr std::size_t kShortProgramVersionAt = 32;

// Long layout.
constexpr std::size_t kLongModelKeyAt = 4;
constexpr std::size_t kLongProgramVersionAt = 8;
constexpr std::size_t kLongTimeZoneAt = 18;
// One signed count per band group; BandCount adds them up.
constexpr std::size_t kLongCountsAt = 19;
constexpr std::size_t kLongFeatureLevelAt = 48;
constexpr std::size_t kLongDayStartAt = 50;
constexpr std::size_t kLongDayEndAt = 51;
constexpr std::size_t kLongRadarStatusAt = 52;
// Four bytes per band, low then high MHz as little-endian 16-bit values; they start just past the
// long checksum's reach.
constexpr std::size_t kLongRangesAt = 63;
// In a well-formed long record the enables end before the feature level at 48; a record that
// claims more bands is cut there, so that writing the enables back can never overwrite the
// fields that follow them.
constexpr int kLongMaxBands = static_cast<int>(kLongFeatureLevelAt - 24);

bool SumMatches(const Block& record, std::size_t covered) {
    return GetU32LE(&record[kChecksumAt]) == ByteSum(&record[kCoveredFrom], covered);
}

}  // namespace

// Twelve fixed bands for short layouts, with low and high edges in MHz; the last one has no range
// (0, 0).
const std::array<ShortBand, kShortBandCount> kShortBands{{
    {"X频段", 10480, 10720},
    {"KU频段", 13350, 13540},
    {"K1频段", 22700, 23660},
    {"K2频段", 23660, 24060},
    {"K3频段", 24060, 24410},
    {"K4频段", 24410, 24900},
    {"KA1频段", 33700, 34200},
    {"KA2频段", 34200, 34600},
    {"KA3频段", 34600, 35450},
    {"KA4频段", 35450, 35950},
    {"KA5频段", 35950, 36300},
    {"雷射频段", 0, 0},
}};

// Long is tried first and needs both the marker and its own sum. Short-72 comes before short-24,
// so a record that satisfies both short sums reads as short-72. Classifying a short-24 record
// zeroes its bytes 4..11 in place, which leaves its sum unchanged only if those bytes were already
// zero.
SettingsClass ClassifySettings(Block& record, bool infoValid, const Block& infoBlock) {
    if (GetU32LE(&record[kLongMarkerAt]) == kLongRecordMarker && SumMatches(record, kCoveredLong)) {
        const std::uint32_t version = infoValid ? GetU32LE(&infoBlock[kInfoSettingsVersionAt])
                                                : GetU32LE(&record[kLongSettingsVersionAt]);
        return {kLayoutLong, static_cast<std::int32_t>(version)};
    }
    if (SumMatches(record, kCoveredShort72)) return {kLayoutShort72, kShortRecordSettingsVersion};
    if (SumMatches(record, kCoveredShort24)) {
        std::fill(record.begin() + kCoveredFrom, record.begin() + kShort24ClearedEnd, 0);
        return {kLayoutShort24, kShortRecordSettingsVersion};
    }
    return {kLayoutNone, 0};
}

// A layout of 0 or -1 is sealed like short-24, and any layout above short-72 is sealed as long.
void SealSettings(Block& record, std::int32_t layout) {
    const std::size_t covered = layout <= kLayoutShort24   ? kCoveredShort24
                                : layout == kLayoutShort72 ? kCoveredShort72
                                                           : kCoveredLong;
    PutU32LE(&record[kChecksumAt], ByteSum(&record[kCoveredFrom], covered));
}

std::uint8_t SettingsView::Flags() const {
    return r[FlagsAt()];
}
void SettingsView::SetFlags(std::uint8_t flags) {
    r[FlagsAt()] = flags;
}

// Signed hours: a stored byte 0xF8 reads as -8.
std::int8_t SettingsView::TimeZone() const {
    return static_cast<std::int8_t>(r[IsLong() ? kLongTimeZoneAt : kShortTimeZoneAt]);
}
void SettingsView::SetTimeZone(std::int8_t hours) {
    r[IsLong() ? kLongTimeZoneAt : kShortTimeZoneAt] = static_cast<std::uint8_t>(hours);
}
std::int8_t SettingsView::DayStart() const {
    return static_cast<std::int8_t>(r[IsLong() ? kLongDayStartAt : kShortDayStartAt]);
}
void SettingsView::SetDayStart(std::int8_t hour) {
    r[IsLong() ? kLongDayStartAt : kShortDayStartAt] = static_cast<std::uint8_t>(hour);
}
std::int8_t SettingsView::DayEnd() const {
    return static_cast<std::int8_t>(r[IsLong() ? kLongDayEndAt : kShortDayEndAt]);
}
void SettingsView::SetDayEnd(std::int8_t hour) {
    r[IsLong() ? kLongDayEndAt : kShortDayEndAt] = static_cast<std::uint8_t>(hour);
}

// Four raw bytes, kept as they are, including any zero bytes.
std::string SettingsView::ModelKey() const {
    const std::size_t at = IsLong() ? kLongModelKeyAt : kShortModelKeyAt;
    return std::string(reinterpret_cast<const char*>(&r[at]), 4);
}

std::uint32_t SettingsView::ProgramVersion() const {
    return GetU32LE(&r[IsLong() ? kLongProgramVersionAt : kShortProgramVersionAt]);
}

// Signed counts are summed and then clamped. For example, counts 3, 5 and -2 give 6; a total of 30
// becomes 24, and a negative total becomes 0.
int SettingsView::BandCount() const {
    if (!IsLong()) return kShortBandCount;
    int n = 0;
    for (int group = 0; group < kBandGroupCount; ++group) {
        n += static_cast<std::int8_t>(r[kLongCountsAt + group]);
    }
    return std::clamp(n, 0, kLongMaxBands);
}

std::uint8_t SettingsView::BandEnable(int index) const {
    return r[BandAt(index)];
}
void SettingsView::SetBandEnable(int index, std::uint8_t value) {
    r[BandAt(index)] = value;
}

// Reads the long layout's offset whatever the view's layout is.
std::int8_t SettingsView::GroupCount(BandGroup group) const {
    return static_cast<std::int8_t>(r[kLongCountsAt + static_cast<int>(group)]);
}
std::int8_t SettingsView::FeatureLevel() const {
    return static_cast<std::int8_t>(r[kLongFeatureLevelAt]);
}
std::int8_t SettingsView::RadarStatus() const {
    return static_cast<std::int8_t>(r[kLongRadarStatusAt]);
}
// Band i's low edge is at 63 + 4i; for index 2, that is bytes 71..72, with the high edge at
// 73..74.
std::uint16_t SettingsView::BandLowMHz(int index) const {
    return GetU16LE(&r[kLongRangesAt + 4 * index]);
}
std::uint16_t SettingsView::BandHighMHz(int index) const {
    return GetU16LE(&r[kLongRangesAt + 4 * index + 2]);
}

}  // namespace veltro
