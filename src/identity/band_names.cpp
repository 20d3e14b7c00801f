#include "identity/band_names.h"

#include <algorithm>

#include "texts/texts.h"

namespace veltro {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A band's number as its label and key spell it: nothing in a group of one, else decimal from 1.
bool IsBandNumber(std::string_view digits) {
    if (digits.empty()) return true;
    return digits.front() != '0' && std::all_of(digits.begin(), digits.end(), IsDigit);
}

// prefix, a band number, suffix.
bool IsNumbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() < prefix.size() + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    return IsBandNumber(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

bool IsBandKey(std::string_view name) {
    return std::any_of(kBandGroupKeys.begin(), kBandGroupKeys.end(),
                       [name](const char* group) { return IsNumbered(name, group, ""); });
}

// A label without its range, in any layout: a row of the short table, a group box of the
// five-group layout, or a long record's group name with its number.
bool IsBareLabel(std::string_view name) {
    const bool shortRow = std::any_of(kShortBands.begin(), kShortBands.end(),
                                      [name](const ShortBand& band) { return name == band.label; });
    if (shortRow || name == texts::kGroupK || name == texts::kGroupKa) return true;
    return std::any_of(
        std::begin(texts::kLongBandGroups), std::end(texts::kLongBandGroups),
        [name](const char* group) { return IsNumbered(name, group, texts::kBandSuffix); });
}

// MHz / 1000 as "%.03f" writes it.
bool IsGigahertzText(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == 0 || dot == std::string_view::npos || text.size() - dot - 1 != 3) return false;
    return std::all_of(text.begin(), text.begin() + dot, IsDigit) &&
           std::all_of(text.begin() + dot + 1, text.end(), IsDigit);
}

// "(%.03f~%.03f)", the range a label may end with.
bool IsRangeText(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    text = text.substr(1, text.size() - 2);
    const auto tilde = text.find('~');
    return tilde != std::string_view::npos && IsGigahertzText(text.substr(0, tilde)) &&
           IsGigahertzText(text.substr(tilde + 1));
}

std::string_view WithoutRange(std::string_view name) {
    const auto open = name.rfind('(');
    if (open == std::string_view::npos || !IsRangeText(name.substr(open))) return name;
    return name.substr(0, open);
}

}  // namespace

BandPlace ShortBandPlace(int index) {
    for (int g = 0; g + 1 < kBandGroupCount; ++g) {
        const BandRun run = kShortGroupRuns[g];
        if (index < run.first + run.count) {
            return {static_cast<BandGroup>(g), index - run.first + 1, run.count};
        }
    }
    const BandRun laser = kShortGroupRuns.back();
    return {BandGroup::Laser, index - laser.first + 1, laser.count};
}

BandPlace LongBandPlace(const SettingsView& view, int index) {
    int rest = index;
    for (int g = 0;; ++g) {
        const auto group = static_cast<BandGroup>(g);
        const int count = view.GroupCount(group);
        if (group == BandGroup::Laser || rest < count) return {group, rest + 1, count};
        rest -= count;
    }
}

std::string BandKey(const BandPlace& place) {
    std::string key = kBandGroupKeys[static_cast<int>(place.group)];
    if (place.count > 1) key += std::to_string(place.number);
    return key;
}

bool IsBandNameOfAnyLayout(std::string_view name) {
    return IsBandKey(name) || IsBareLabel(WithoutRange(name));
}

}  // namespace veltro
