#include "identity/config_form.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "device/byte_order.h"
#include "identity/band_names.h"
#include "identity/brands.h"
#include "identity/device_identity.h"
#include "texts/texts.h"

namespace veltro {

namespace {

// Short-24 records on devices of this brand only know the band groups.
constexpr brand::Bytes kGroupOnlyBrand = brand::kEStar;
// Builds for these brands leave parts of the dialog out.
constexpr brand::Bytes kBrandWithoutRanges = brand::kHvx;
constexpr brand::Bytes kBrandWithoutTimeZone = brand::kMotavex;

constexpr std::string_view kPerBandModelKey = "W73 ";
constexpr std::string_view kNoFrequencyModelKey = "KVO ";
constexpr std::size_t kCaptionGap = 14;

// Ranges of short-table bands and of long-record bands are in MHz; the thresholds keep the
// laser rows (range 0-0) and unset long-record ranges from showing a meaningless range.
constexpr unsigned kShortRangeAbove = 10;
constexpr unsigned kLongRangeAbove = 1000;
constexpr int kShortColumnRows = 6;
constexpr int kLongColumnRows = 7;
constexpr int kFeatureLevelPerBand = 5;
constexpr int kFeatureLevelOwnFrequency = 2;

constexpr int kTimeZoneMin = -12, kTimeZoneMax = 13;
constexpr int kDayStartMin = 3, kDayStartMax = 10;
constexpr int kDayEndMin = 15, kDayEndMax = 23;

std::string_view KeyBytes(const std::uint8_t* key) {
    return {reinterpret_cast<const char*>(key), 4};
}

// The model key is ASCII by format; a stray byte outside it cannot be shown faithfully, so it
// becomes the replacement character rather than breaking the UTF-8 caption.
std::string KeyText(std::string_view key) {
    std::string text;
    for (const char c : key) {
        if (c == '\0') break;
        if (static_cast<unsigned char>(c) < 0x80) {
            text += c;
        } else {
            text += "\xEF\xBF\xBD";
        }
    }
    return text;
}

std::string RangeText(unsigned lowMHz, unsigned highMHz) {
    char text[48];
    std::snprintf(text, sizeof text, "(%.03f~%.03f)", lowMHz / 1000.0, highMHz / 1000.0);
    return text;
}

std::string LongBandLabel(const BandPlace& place) {
    std::string label = texts::kLongBandGroups[static_cast<int>(place.group)];
    if (place.count > 1) label += std::to_string(place.number);
    return label + texts::kBandSuffix;
}

// Accepts what the dialog's integer fields accept: blanks around an optionally signed decimal
// number. Values beyond int are pinned, so they fail the range checks rather than wrapping.
std::optional<int> ParseInteger(const std::string& text) {
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return std::nullopt;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    const std::size_t digitsAt = at;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = std::min(value * 10 + (text[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (at == digitsAt) return std::nullopt;
    if (text.find_first_not_of(" \t", at) != std::string::npos) return std::nullopt;
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

ConfigForm::ConfigForm(const ConfigInputs& inputs) : in(inputs) {
    const SettingsView view = View();
    const std::string recordKey = view.ModelKey();
    std::string_view key = recordKey;
    std::uint32_t programVersion = view.ProgramVersion();
    if (in.versionRecord != nullptr) {
        key = KeyBytes(in.versionRecord + 4);
        programVersion = GetU32LE(in.versionRecord + 8);
    }
    BuildCaption(KeyText(key), programVersion);

    if (view.IsLong()) {
        perBand = view.FeatureLevel() >= kFeatureLevelPerBand || view.RadarStatus() > 0;
    } else if (in.settingsLayout == kLayoutShort24) {
        perBand = in.brandBlock == nullptr || !BeginsWith(*in.brandBlock, kGroupOnlyBrand);
    } else {
        perBand = key == kPerBandModelKey;
    }
    if (perBand) {
        BuildPerBandBoxes();
    } else {
        BuildFiveGroupBoxes();
    }

    // The dialog has never offered the 12-hour box, so OK keeps the device's bit; its state is
    // still read, for a view that wants to show it.
    twelveHour = {false, texts::kTwelveHourBox, (view.Flags() & kFlagTwelveHour) != 0};
    BuildNumberFields();
}

ConfigInputs ConfigInputsFor(const DeviceInfo& device, Block* record) {
    ConfigInputs inputs;
    inputs.captionPrefix = texts::kConfigCaptionPrefix;
    inputs.firmwareVersion = device.firmwareVersion;
    inputs.settingsLayout = device.settingsLayout;
    inputs.brandBlock = &device.brandBlock;
    // A layout that an update has just created leaves the version record blank until the device
    // fills it in; until then the record's own model key and program version are the device's.
    const std::uint8_t* version = device.infoBlock.data() + info::kVersionRecord;
    const bool filled =
        std::any_of(version + 4, version + 12, [](std::uint8_t b) { return b != 0; });
    inputs.versionRecord = device.infoValid && filled ? version : nullptr;
    inputs.record = record;
    return inputs;
}

bool ConfigForm::BuildBrandIs(brand::Bytes named) const {
    return brand::Is(in.buildBrand, named);
}

void ConfigForm::BuildCaption(const std::string& modelKey, std::uint32_t programVersion) {
    // The dialog keeps the firmware version as a signed number, so a failed version query
    // (-1, -2) reads as such rather than as a huge unsigned value.
    caption = in.captionPrefix;
    caption.append(kCaptionGap, ' ');
    caption += modelKey;
    caption += texts::kConfigBoot;
    caption += std::to_string(static_cast<std::int32_t>(in.firmwareVersion));
    caption += texts::kConfigProgramVersion;
    caption += std::to_string(programVersion);
}

void ConfigForm::BuildPerBandBoxes() {
    const SettingsView view = View();
    const bool ranges = !BuildBrandIs(kBrandWithoutRanges);
    if (!view.IsLong()) {
        for (int i = 0; i < kShortBandCount; ++i) {
            const ShortBand& band = kShortBands[i];
            std::string label = band.label;
            if (ranges && band.lowMHz > kShortRangeAbove && band.highMHz > kShortRangeAbove) {
                label += RangeText(band.lowMHz, band.highMHz);
            }
            boxes.push_back({kFirstBandId + i, BandKey(ShortBandPlace(i)), band.label, label,
                             view.BandEnable(i) != 0, i / kShortColumnRows, i % kShortColumnRows});
        }
    } else {
        for (int i = 0; i < view.BandCount(); ++i) {
            const BandPlace place = LongBandPlace(view, i);
            const std::string bare = LongBandLabel(place);
            std::string label = bare;
            const unsigned low = view.BandLowMHz(i), high = view.BandHighMHz(i);
            if (ranges && low > kLongRangeAbove && high > kLongRangeAbove) {
                label += RangeText(low, high);
            }
            const bool first = i < kLongColumnRows;
            boxes.push_back({kFirstBandId + i, BandKey(place), bare, label, view.BandEnable(i) != 0,
                             first ? 0 : 1, first ? i : i - kLongColumnRows});
        }
    }
    BuildFrequencyBox();
}

void ConfigForm::BuildFiveGroupBoxes() {
    const SettingsView view = View();
    const std::array<const char*, kBandGroupCount> labels{
        kShortBands[0].label, kShortBands[1].label, texts::kGroupK, texts::kGroupKa,
        kShortBands[kShortBandCount - 1].label};
    for (int g = 0; g < kBandGroupCount; ++g) {
        bool checked = false;
        if (view.IsLong()) {
            checked = view.BandEnable(g) != 0;
        } else {
            const BandRun run = kShortGroupRuns[g];
            for (int i = run.first; i < run.first + run.count; ++i) {
                checked = checked || view.BandEnable(i) != 0;
            }
        }
        // One box per group, so each is keyed by its group alone, whatever the record holds.
        boxes.push_back({kFirstBandId + g, kBandGroupKeys[g], labels[g], labels[g], checked, 0, g});
    }
    frequency = {};
}

ConfigForm::BandBox* ConfigForm::FindBox(std::string_view name) {
    for (BandBox& box : boxes) {
        if (box.IsCalled(name)) return &box;
    }
    return nullptr;
}

void ConfigForm::BuildFrequencyBox() {
    const SettingsView view = View();
    bool shown = false;
    if (view.IsLong() && view.FeatureLevel() > kFeatureLevelOwnFrequency) {
        shown = (view.Flags() & kFlagOffersFrequency) != 0 && view.RadarStatus() != 0;
    } else {
        // The record's own key decides here, even when the caption shows the info block's.
        shown = view.ModelKey() != kNoFrequencyModelKey;
    }
    frequency = {};
    if (shown) {
        frequency = {true, texts::kShowFrequencyBox, (view.Flags() & kFlagShowFrequency) != 0};
    }
}

void ConfigForm::BuildNumberFields() {
    const SettingsView view = View();
    // A hidden field keeps the device's value: a build that does not sell the time zone, or a
    // record whose value the dialog could not show as valid.
    if (!BuildBrandIs(kBrandWithoutTimeZone)) {
        const int zone = view.TimeZone();
        timeZone = {zone >= kTimeZoneMin && zone <= kTimeZoneMax, texts::kTimeZoneLabel,
                    std::to_string(zone)};
    }
    dayStart = {view.DayStart() >= 0, texts::kDayStartLabel, std::to_string(view.DayStart())};
    dayEnd = {view.DayEnd() >= 0, texts::kDayEndLabel, std::to_string(view.DayEnd())};
}

std::string ConfigForm::Accept() {
    // Every visible number must be an integer before any range is judged, as the dialog reads
    // all its edits first.
    struct Check {
        const NumberField& field;
        int min;
        int max;
        const char* error;
        std::optional<int> value;
    };
    std::array<Check, 3> checks{{
        {timeZone, kTimeZoneMin, kTimeZoneMax, texts::kTimeZoneError, std::nullopt},
        {dayStart, kDayStartMin, kDayStartMax, texts::kDayStartError, std::nullopt},
        {dayEnd, kDayEndMin, kDayEndMax, texts::kDayEndError, std::nullopt},
    }};
    for (Check& check : checks) {
        if (!check.field.visible) continue;
        check.value = ParseInteger(check.field.text);
        if (!check.value) return texts::kNotAnInteger;
    }
    for (const Check& check : checks) {
        if (check.value && (*check.value < check.min || *check.value > check.max)) {
            return check.error;
        }
    }

    WriteBands();
    WriteFlags();
    SettingsView view = View();
    // The record holds one byte each; the ranges above make every written value fit.
    if (checks[0].value) view.SetTimeZone(static_cast<std::int8_t>(*checks[0].value & 0xFF));
    if (checks[1].value) view.SetDayStart(static_cast<std::int8_t>(*checks[1].value));
    if (checks[2].value) view.SetDayEnd(static_cast<std::int8_t>(*checks[2].value));
    return {};
}

void ConfigForm::WriteBands() {
    SettingsView view = View();
    const auto state = [](const BandBox& box) { return static_cast<std::uint8_t>(box.checked); };
    if (view.IsLong()) {
        // Never past the record's own count: the five group boxes of a small record must not
        // spill into bytes that belong to no band.
        const int n = std::min(view.BandCount(), static_cast<int>(boxes.size()));
        for (int i = 0; i < n; ++i) view.SetBandEnable(i, state(boxes[i]));
    } else if (perBand) {
        for (int i = 0; i < kShortBandCount; ++i) view.SetBandEnable(i, state(boxes[i]));
    } else {
        for (std::size_t g = 0; g < kShortGroupRuns.size(); ++g) {
            const BandRun run = kShortGroupRuns[g];
            for (int i = run.first; i < run.first + run.count; ++i) {
                view.SetBandEnable(i, state(boxes[g]));
            }
        }
    }
}

void ConfigForm::WriteFlags() {
    SettingsView view = View();
    std::uint8_t flags = view.Flags();
    const auto put = [&flags](std::uint8_t bit, bool on) {
        flags = static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit);
    };
    if (twelveHour.visible) put(kFlagTwelveHour, twelveHour.checked);
    if (frequency.visible) put(kFlagShowFrequency, frequency.checked);
    view.SetFlags(flags);
}

}  // namespace veltro
