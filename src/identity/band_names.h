#pragma once

// The names a band check box goes by outside the dialog. Its label is Chinese and carries a range
// that depends on the record, so the command line (and any other front end that lets a user name
// a box) also gives every box an ASCII key built from where the box sits in the record: its band
// group and its number within the group. The key of a box never depends on the text shown.

#include <array>
#include <string>
#include <string_view>

#include "identity/settings_record.h"

namespace veltro {

// The ASCII key of each band group, in the order of BandGroup.
inline constexpr std::array<const char*, kBandGroupCount> kBandGroupKeys{"x", "ku", "k", "ka",
                                                                         "laser"};

// Where a band sits in a record: its group, its number within the group (from 1) and how many
// bands the group holds.
struct BandPlace {
    BandGroup group;
    int number;
    int count;
};

// The short layouts' fixed table, group by group: a run of rows per group.
struct BandRun {
    int first;
    int count;
};
inline constexpr std::array<BandRun, kBandGroupCount> kShortGroupRuns{
    {{0, 1}, {1, 1}, {2, 4}, {6, 5}, {11, 1}}};

// The place of row `index` (0-11) of the short layouts' table.
BandPlace ShortBandPlace(int index);

// The place of band `index` of a long record, counted through the groups as the record stores
// its enables. Bands past the last group's count stay in the laser group, numbered on.
BandPlace LongBandPlace(const SettingsView& view, int index);

// The group's key, then the band's number when the group holds more than one band, just as the
// label numbers it: "x", "k3", "ka5", "laser2".
std::string BandKey(const BandPlace& place);

// Whether some layout's dialog can show a band box named so: by its ASCII key, by its label
// without the range, or by its whole label. The command line judges keys with it before any
// device is opened, so it must accept every name of every layout.
bool IsBandNameOfAnyLayout(std::string_view name);

}  // namespace veltro
