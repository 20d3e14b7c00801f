#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veltro {

using Block = std::array<std::uint8_t, 256>;

inline constexpr std::int32_t kLayoutNone = -1;
inline constexpr std::int32_t kLayoutShort24 = 1;
inline constexpr std::int32_t kLayoutShort72 = 2;
inline constexpr std::int32_t kLayoutLong = 3;
inline constexpr std::int32_t kShortRecordSettingsVersion = 5;
inline constexpr std::uint32_t kLongRecordMarker = 0x12345678;

struct SettingsClass {
    std::int32_t layout = kLayoutNone;
    std::int32_t version = 0;
};

// Tells the layout of a record read from the device. For a short-24 record it clears bytes 4-11
// of the given copy, as that layout does not cover them.
SettingsClass ClassifySettings(Block& record, bool infoValid, const Block& infoBlock);

// Stores the record's checksum for its layout before it is written.
void SealSettings(Block& record, std::int32_t layout);

// One band of the fixed table of the short layouts.
struct ShortBand {
    const char* label;
    std::uint32_t lowMHz;
    std::uint32_t highMHz;
};
inline constexpr int kShortBandCount = 12;
extern const std::array<ShortBand, kShortBandCount> kShortBands;

// Band groups of a long record, in the order its enables are stored.
enum class BandGroup { X, Ku, K, Ka, Laser };
inline constexpr int kBandGroupCount = 5;

// Named access to the fields of a record in any layout. Bytes it does not name are left alone.
class SettingsView {
  public:
    SettingsView(Block& record, std::int32_t layout) : r(record), layout(layout) {}

    bool IsLong() const { return layout >= kLayoutLong; }
    std::int32_t Layout() const { return layout; }

    std::uint8_t Flags() const;
    void SetFlags(std::uint8_t flags);
    std::int8_t TimeZone() const;
    void SetTimeZone(std::int8_t hours);
    std::int8_t DayStart() const;
    void SetDayStart(std::int8_t hour);
    std::int8_t DayEnd() const;
    void SetDayEnd(std::int8_t hour);
    // Four ASCII bytes, blank-padded.
    std::string ModelKey() const;
    std::uint32_t ProgramVersion() const;

    // Band enables: the short layouts hold 12 at fixed places, a long record n = sum of counts.
    int BandCount() const;
    std::uint8_t BandEnable(int index) const;
    void SetBandEnable(int index, std::uint8_t value);

    // Long records only.
    std::int8_t GroupCount(BandGroup group) const;
    std::int8_t FeatureLevel() const;
    std::int8_t RadarStatus() const;
    std::uint16_t BandLowMHz(int index) const;
    std::uint16_t BandHighMHz(int index) const;

  private:
    // Where the flag byte and the first band enable are in this record's layout.
    static constexpr std::size_t kShortFlagsAt = 8, kLongFlagsAt = 16;
    static constexpr std::size_t kShortBandsAt = 11, kLongBandsAt = 24;
    std::size_t FlagsAt() const { return IsLong() ? kLongFlagsAt : kShortFlagsAt; }
    std::size_t BandAt(int index) const {
        return (IsLong() ? kLongBandsAt : kShortBandsAt) + index;
    }
    Block& r;
    std::int32_t layout;
};

// Flag bits shared by all layouts.
inline constexpr std::uint8_t kFlagTwelveHour = 1 << 5;
inline constexpr std::uint8_t kFlagShowFrequency = 1 << 6;
inline constexpr std::uint8_t kFlagOffersFrequency = 1 << 7;  // long records only

}  // namespace veltro
