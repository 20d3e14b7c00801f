/*
 * Drives ConfigForm, the band and settings dialog, over raw device records built at fixed byte
 * offsets. Open fills ConfigInputs with pointers to the fixture's record, brand block and optional
 * info block, then builds a form from them. The form reads the current bytes when it is built, and
 * changes stay in its boxes and fields. Only a successful Accept writes them back into the same
 * record. A refused Accept returns a message and leaves the record unchanged. The tests cover each
 * layout's caption, the choice between per-band and grouped band boxes, box keys and lookup, field
 * visibility and validation, and which bytes a write-back may touch.
 */
#include "identity/config_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "identity/band_names.h"
#include "texts/texts.h"

namespace veltro {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// "青禾/飞飞鹰"
constexpr std::array<std::uint8_t, 11> kQinghe{0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7,
                                               0xc9, 0xb7, 0xc9, 0xd3, 0xa5};
constexpr std::array<std::uint8_t, 3> kHvx{'H', 'V', 'X'};
constexpr std::array<std::uint8_t, 7> kMotavex{'M', 'O', 'T', 'A', 'V', 'E', 'X'};
// "E星途科技"
constexpr std::array<std::uint8_t, 9> kEStarRoadBrand{0x45, 0xd0, 0xc7, 0xcd, 0xbe,
                                                      0xbf, 0xc6, 0xbc, 0xbc};

// Little-endian: 10500 is 0x2904, so b[at] gets 0x04 and b[at + 1] gets 0x29.
void PutU16(Block& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes v low byte first, so 23 becomes 23, 0, 0, 0.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Records are built from raw offsets here, so a wrong offset in the code cannot hide behind the
// same mistake in the fixture.
Block ShortRecord(const char* modelKey = "W73 ") {
    // The short layout, as the tests use it: flags at 8, twelve band bytes at 11..22, and the
    // model key at 28..31. The program version the caption shows sits at 32..35.
    Block r{};
    r[10] = 8;   // time zone
    r[24] = 7;   // day start
    r[25] = 18;  // day end
    std::memcpy(&r[28], modelKey, 4);
    PutU32(&r[32], 23);
    return r;
}

struct LongShape {
    // Per-group band counts in the order X, Ku, K, Ka, laser. 1+1+4+5+1 = 12 gives the twelve
    // per-band boxes X, Ku, K1..K4, Ka1..Ka5 and laser.
    std::array<std::int8_t, 5> counts{1, 1, 4, 5, 1};
    std::int8_t featureLevel = 5;
    std::int8_t radarStatus = 1;
    std::uint8_t flags = 0;
    const char* modelKey = "L01 ";
};

Block LongRecord(const LongShape& shape = {}) {
    // The long layout, as the tests use it: key at 4..7, version at 8..11, flags at 16, time zone
    // at 18 and counts at 19..23. Band bytes start at 24. Feature level is at 48, day start and
    // end at 50 and 51, radar status at 52. Band ranges are u16 pairs from 63, four bytes per
    // band.
    Block r{};
    std::memcpy(&r[4], shape.modelKey, 4);
    PutU32(&r[8], 31);
    r[16] = shape.flags;
    r[18] = 8;
    for (int g = 0; g < 5; ++g) r[19 + g] = static_cast<std::uint8_t>(shape.counts[g]);
    r[48] = static_cast<std::uint8_t>(shape.featureLevel);
    r[50] = 7;
    r[51] = 18;
    r[52] = static_cast<std::uint8_t>(shape.radarStatus);
    return r;
}

std::vector<std::string> Labels(const ConfigForm& form) {
    std::vector<std::string> labels;
    for (const auto& box : form.Boxes()) labels.push_back(box.label);
    return labels;
}

class ConfigFormTest : public ::testing::Test {
  protected:
    // Every form shares the fixture's blocks, so a form opened after Accept sees what the earlier
    // one wrote.
    ConfigForm Open(std::int32_t layout, std::span<const std::uint8_t> buildBrand = kQinghe) {
        ConfigInputs in;
        in.captionPrefix = texts::kConfigCaptionPrefix;
        in.firmwareVersion = 1012;
        in.settingsLayout = layout;
        in.brandBlock = &brand;
        // Offsetting by 4 makes versionRecord[4..7] the key at info[8..11] and
        // versionRecord[8..11] the version at info[12..15]. With useInfo false there is no version
        // record, and the caption falls back to the record.
        in.versionRecord = useInfo ? info.data() + 4 : nullptr;
        in.record = &record;
        in.buildBrand = buildBrand;
        return ConfigForm(in);
    }

    Block record = ShortRecord();
    Block brand{};
    Block info{};
    bool useInfo = false;
};

// The caption puts fourteen spaces between its prefix and the model key.
const std::string kGap(14, ' ');

TEST_F(ConfigFormTest, CaptionTakesKeyAndVersionFromTheRecordForEachLayout) {
    record = ShortRecord("W73 ");
    EXPECT_EQ(Open(kLayoutShort72).Caption(),
              "配置" + kGap + "W73 " + "    Boot:1012" + "     程序版本：23");

    // The long layout takes the key from 4..7 and the version from 8..11; the short one takes them
    // from 28..31 and 32..35.
    record = LongRecord();
    EXPECT_EQ(Open(kLayoutLong).Caption(),
              "配置" + kGap + "L01 " + "    Boot:1012" + "     程序版本：31");
}

TEST_F(ConfigFormTest, CaptionPrefersTheInfoBlockAndStopsTheKeyAtAZeroByte) {
    std::memcpy(&info[8], "Q5\0Z", 4);  // infoBlock 8..11 is versionRecord 4..7
    PutU32(&info[12], 4567);
    useInfo = true;
    // Key and version both come from the info block, not from the record's W73 and 23. The key is
    // cut at the zero byte, so "Q5\0Z" shows as "Q5".
    EXPECT_EQ(Open(kLayoutShort72).Caption(),
              "配置" + kGap + "Q5" + "    Boot:1012" + "     程序版本：4567");
}

// An update that lays the memory out anew writes an info block whose version record is blank;
// the dialog of that device keeps showing the record's model, and the layout that model has.
TEST(ConfigInputsFor, ABlankVersionRecordLeavesTheRecordsModel) {
    DeviceInfo device;
    device.firmwareVersion = 1011;
    device.settingsLayout = kLayoutShort72;
    device.infoValid = 1;
    Block record = ShortRecord("W73 ");
    // With a blank info block, the record's W73 key is shown and it also picks the per-band
    // layout. A non-blank Q5 key is shown instead, and it picks the grouped layout.
    for (const bool blank : {true, false}) {
        device.infoBlock.fill(0);
        if (!blank) std::memcpy(&device.infoBlock[8], "Q5  ", 4);
        ConfigForm form(ConfigInputsFor(device, &record));
        EXPECT_EQ(form.Caption().find(blank ? "W73 " : "Q5  ") != std::string::npos, true) << blank;
        EXPECT_EQ(form.PerBandLayout(), blank) << blank;
    }
}

TEST_F(ConfigFormTest, CaptionShowsAFailedVersionQueryAsNegative) {
    ConfigInputs in;
    in.captionPrefix = "配置";
    in.firmwareVersion = 0xFFFFFFFF;
    in.settingsLayout = kLayoutShort72;
    in.record = &record;
    in.buildBrand = kQinghe;
    // 0xFFFFFFFF is shown as a signed 32-bit value, -1.
    EXPECT_THAT(ConfigForm(in).Caption(), HasSubstr("    Boot:-1     程序版本："));
}

TEST_F(ConfigFormTest, W73ShortRecordShowsTwelveBandsWithRanges) {
    // The per-band box i is checked from record byte 11 + i being non-zero, so boxes 2 and 7 come
    // out checked.
    record[11 + 2] = 1;
    record[11 + 7] = 9;
    const ConfigForm form = Open(kLayoutShort72);
    ASSERT_TRUE(form.PerBandLayout());
    EXPECT_THAT(
        Labels(form),
        ElementsAre("X频段(10.480~10.720)", "KU频段(13.350~13.540)", "K1频段(22.700~23.660)",
                    "K2频段(23.660~24.060)", "K3频段(24.060~24.410)", "K4频段(24.410~24.900)",
                    "KA1频段(33.700~34.200)", "KA2频段(34.200~34.600)", "KA3频段(34.600~35.450)",
                    "KA4频段(35.450~35.950)", "KA5频段(35.950~36.300)", "雷射频段"));
    // Ids run 100..111. Boxes 0..5 fill column 0 and boxes 6..11 fill column 1, each in rows 0..5.
    // The ranges in the labels are fixed for this layout and are not read from the record.
    for (int i = 0; i < 12; ++i) {
        const auto& box = form.Boxes()[i];
        EXPECT_EQ(box.id, 100 + i);
        EXPECT_EQ(box.column, i < 6 ? 0 : 1);
        EXPECT_EQ(box.row, i % 6);
        EXPECT_EQ(box.checked, i == 2 || i == 7) << i;
    }
}

TEST_F(ConfigFormTest, ShortSeventyTwoLayoutFollowsTheShownModelKey) {
    struct Case {
        const char* recordKey;
        const char* infoKey;  // null: no valid info block
        bool perBand;
    };
    // The per-band layout needs the shown key to be exactly "W73 ": a zero in place of the space
    // fails. A valid info block's key takes precedence over the record's, in both directions.
    for (const Case& c :
         {Case{"W73 ", nullptr, true}, Case{"W74 ", nullptr, false}, Case{"W73\0", nullptr, false},
          Case{"W73 ", "ABCD", false}, Case{"ABCD", "W73 ", true}}) {
        SCOPED_TRACE(std::string(c.recordKey, 4) + "/" + (c.infoKey ? c.infoKey : "-"));
        record = ShortRecord(c.recordKey);
        useInfo = c.infoKey != nullptr;
        if (useInfo) std::memcpy(&info[8], c.infoKey, 4);
        const ConfigForm form = Open(kLayoutShort72);
        EXPECT_EQ(form.PerBandLayout(), c.perBand);
        EXPECT_EQ(form.Boxes().size(), c.perBand ? 12u : 5u);
    }
}

TEST_F(ConfigFormTest, FiveGroupBoxesSummariseTheShortBands) {
    record = ShortRecord("W74 ");
    // Groups map to bytes this way: X is 11, KU is 12, K is 13..16, KA is 17..21, laser is 22. A
    // group is checked when any of its bytes is non-zero.
    record[11] = 5;  // X, any non-zero value is on
    record[15] = 1;  // K3 alone turns the K group on
    const ConfigForm form = Open(kLayoutShort72);
    ASSERT_FALSE(form.PerBandLayout());
    EXPECT_THAT(Labels(form), ElementsAre("X频段", "KU频段", "K频段", "KA频段", "雷射频段"));
    std::vector<bool> checked;
    for (const auto& box : form.Boxes()) {
        // One column, with ids 100 + row, rows 0..4.
        EXPECT_EQ(box.id, 100 + box.row);
        EXPECT_EQ(box.column, 0);
        checked.push_back(box.checked);
    }
    EXPECT_THAT(checked, ElementsAre(true, false, true, false, false));
    // In these tests the frequency box is shown only with per-band boxes.
    EXPECT_FALSE(form.Frequency().visible);
}

TEST_F(ConfigFormTest, FiveGroupWriteBackFillsWholeGroups) {
    record = ShortRecord("W74 ");
    record[11] = 5;
    record[15] = 1;
    record[23] = 0xAA;  // between the laser enable and the day start: no band
    ConfigForm form = Open(kLayoutShort72);
    form.Boxes()[2].checked = false;  // K
    form.Boxes()[3].checked = true;   // KA
    // Each byte of a group is set to the box's 0 or 1. So X's 5 becomes 1, K's bytes clear, and
    // KA's five bytes become 1, while byte 23 outside all groups keeps 0xAA.
    ASSERT_EQ(form.Accept(), "");
    EXPECT_EQ(record[11], 1);
    EXPECT_EQ(record[12], 0);
    EXPECT_THAT(std::vector<int>(&record[13], &record[17]), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(std::vector<int>(&record[17], &record[22]), ElementsAre(1, 1, 1, 1, 1));
    EXPECT_EQ(record[22], 0);
    EXPECT_EQ(record[23], 0xAA);

    // Opened anew from the written record, where K reads unchecked; checking it again fills all
    // four K bytes.
    ConfigForm again = Open(kLayoutShort72);
    again.Boxes()[2].checked = true;
    ASSERT_EQ(again.Accept(), "");
    EXPECT_THAT(std::vector<int>(&record[13], &record[17]), ElementsAre(1, 1, 1, 1));
}

TEST_F(ConfigFormTest, ShortTwentyFourUsesGroupsOnlyForTheEStarRoadBrand) {
    struct Case {
        std::vector<std::uint8_t> brand;
        bool perBand;
    };
    // Only the full brand byte sequence picks the groups. Its first four bytes alone, or another
    // brand, keep the per-band layout.
    const std::vector<std::uint8_t> eStar(kEStarRoadBrand.begin(), kEStarRoadBrand.end());
    const std::vector<std::uint8_t> eStarCut(kEStarRoadBrand.begin(), kEStarRoadBrand.begin() + 4);
    for (const Case& c : {Case{eStar, false}, Case{eStarCut, true},
                          Case{std::vector<std::uint8_t>(kQinghe.begin(), kQinghe.end()), true}}) {
        brand = {};
        // The block is cleared before copying, so the cut brand is followed by zeros, not by the
        // rest of the earlier one.
        std::copy(c.brand.begin(), c.brand.end(), brand.begin());
        // The model key does not matter for this layout.
        record = ShortRecord("W74 ");
        EXPECT_EQ(Open(kLayoutShort24).PerBandLayout(), c.perBand) << c.brand.size();
    }
}

TEST_F(ConfigFormTest, LongLayoutChoice) {
    struct Case {
        std::int8_t featureLevel;
        std::int8_t radarStatus;
        bool perBand;
    };
    // In these cases, level 5 or 6 is per band whatever the radar status, and level 4 only with a
    // non-zero status. Levels 2 and 0 are never per band, even with a non-zero status.
    for (const Case& c : {Case{5, 0, true}, Case{6, -128, true}, Case{4, 1, true},
                          Case{4, 0, false}, Case{2, -1, false}, Case{0, 0, false}}) {
        LongShape shape;
        shape.featureLevel = c.featureLevel;
        shape.radarStatus = c.radarStatus;
        record = LongRecord(shape);
        const ConfigForm form = Open(kLayoutLong);
        EXPECT_EQ(form.PerBandLayout(), c.perBand)
            << int(c.featureLevel) << "/" << int(c.radarStatus);
        EXPECT_EQ(form.Boxes().size(), c.perBand ? 12u : 5u);
    }
}

TEST_F(ConfigFormTest, LongRecordLabelsAndColumns) {
    record = LongRecord();
    // Ranges for the first two bands are shown divided by 1000 to three places: 10500 and 10550
    // become 10.500~10.550.
    PutU16(record, 63, 10500);
    PutU16(record, 65, 10550);
    PutU16(record, 67, 13400);
    PutU16(record, 69, 13450);
    // Box 8 is read from band byte 24 + 8, the third Ka band.
    record[24 + 8] = 1;
    const ConfigForm form = Open(kLayoutLong);
    EXPECT_THAT(Labels(form), ElementsAre("X频段(10.500~10.550)", "Ku频段(13.400~13.450)", "K1频段",
                                          "K2频段", "K3频段", "K4频段", "Ka1频段", "Ka2频段",
                                          "Ka3频段", "Ka4频段", "Ka5频段", "雷射频段"));
    // The long layout puts seven boxes in column 0 and the remaining five in column 1, each column
    // starting at row 0.
    for (int i = 0; i < 12; ++i) {
        const auto& box = form.Boxes()[i];
        EXPECT_EQ(box.id, 100 + i);
        EXPECT_EQ(box.column, i < 7 ? 0 : 1);
        EXPECT_EQ(box.row, i < 7 ? i : i - 7);
        EXPECT_EQ(box.checked, i == 8);
    }

    LongShape twoLasers;
    // A group with one band keeps a bare name, and a larger group numbers its bands from 1. Empty
    // groups show nothing: 2 + 0 + 0 + 1 + 2 gives five boxes.
    twoLasers.counts = {2, 0, 0, 1, 2};
    record = LongRecord(twoLasers);
    EXPECT_THAT(Labels(Open(kLayoutLong)),
                ElementsAre("X1频段", "X2频段", "Ka频段", "雷射1频段", "雷射2频段"));
}

TEST_F(ConfigFormTest, LongRangeShownOnlyWhenBothEdgesAreAboveAThousand) {
    struct Case {
        std::uint16_t low;
        std::uint16_t high;
        const char* label;
    };
    for (const Case& c :
         {Case{1000, 2000, "X频段"}, Case{2000, 1000, "X频段"},
          Case{1001, 1001, "X频段(1.001~1.001)"}, Case{65535, 65535, "X频段(65.535~65.535)"}}) {
        LongShape oneBand;
        oneBand.counts = {1, 0, 0, 0, 0};
        record = LongRecord(oneBand);
        PutU16(record, 63, c.low);
        PutU16(record, 65, c.high);
        EXPECT_THAT(Labels(Open(kLayoutLong)), ElementsAre(c.label));
    }
}

TEST_F(ConfigFormTest, HvxBuildShowsNoRanges) {
    record = ShortRecord("W73 ");
    // The three-byte HVX brand hides the ranges in both layouts.
    const ConfigForm shortForm = Open(kLayoutShort72, kHvx);
    EXPECT_EQ(Labels(shortForm)[0], "X频段");
    EXPECT_EQ(Labels(shortForm)[10], "KA5频段");

    record = LongRecord();
    PutU16(record, 63, 10500);
    PutU16(record, 65, 10550);
    EXPECT_EQ(Labels(Open(kLayoutLong, kHvx))[0], "X频段");

    // Only the whole brand counts: a longer one that begins with HVX still shows ranges.
    record = ShortRecord("W73 ");
    constexpr std::array<std::uint8_t, 4> kHvxPlus{'H', 'V', 'X', '2'};
    // The comparison takes the whole span, so one extra byte brings the ranges back.
    EXPECT_THAT(Labels(Open(kLayoutShort72, kHvxPlus))[0], HasSubstr("("));
}

// A box's key comes from its place in the record, never from the text it shows: the same with or
// without ranges, and each of its names finds that box and no other.
TEST_F(ConfigFormTest, EveryBoxIsKeyedByItsPlaceInTheRecord) {
    const std::vector<std::string> perBand{"x",   "ku",  "k1",  "k2",  "k3",  "k4",
                                           "ka1", "ka2", "ka3", "ka4", "ka5", "laser"};
    // Both grouped cases share the same keys and labels, in the short and in the long layout.
    const std::vector<std::string> groups{"x", "ku", "k", "ka", "laser"};
    const std::vector<std::string> groupLabels{"X频段", "KU频段", "K频段", "KA频段", "雷射频段"};
    LongShape numbered;
    // Counts 2, 0, 1, 3, 2 give eight boxes: X1, X2, K, Ka1..Ka3, laser1 and laser2. Empty groups
    // leave no gap in the keys.
    numbered.counts = {2, 0, 1, 3, 2};
    LongShape grouped;
    // Level 0 with status 0 selects the long layout's five grouped boxes.
    grouped.featureLevel = 0;
    grouped.radarStatus = 0;
    struct Case {
        const char* name;
        Block record;
        std::int32_t layout;
        std::vector<std::string> keys;
        std::vector<std::string> bareLabels;
    };
    const Case cases[] = {
        {"short, per band",
         ShortRecord("W73 "),
         kLayoutShort72,
         perBand,
         {"X频段", "KU频段", "K1频段", "K2频段", "K3频段", "K4频段", "KA1频段", "KA2频段",
          "KA3频段", "KA4频段", "KA5频段", "雷射频段"}},
        {"short, five groups", ShortRecord("W74 "), kLayoutShort72, groups, groupLabels},
        {"long, per band",
         LongRecord(),
         kLayoutLong,
         perBand,
         {"X频段", "Ku频段", "K1频段", "K2频段", "K3频段", "K4频段", "Ka1频段", "Ka2频段",
          "Ka3频段", "Ka4频段", "Ka5频段", "雷射频段"}},
        {"long, numbered groups",
         LongRecord(numbered),
         kLayoutLong,
         {"x1", "x2", "k", "ka1", "ka2", "ka3", "laser1", "laser2"},
         {"X1频段", "X2频段", "K频段", "Ka1频段", "Ka2频段", "Ka3频段", "雷射1频段", "雷射2频段"}},
        {"long, five groups", LongRecord(grouped), kLayoutLong, groups, groupLabels},
    };
    for (const Case& c : cases) {
        for (const bool ranges : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (ranges ? ", ranges" : ", HVX build"));
            record = c.record;
            // Range pairs go at 63 + 4i: band i spans 10000 + 100i to 10050 + 100i. For example, i
            // = 1 shows as 10.100~10.150, so both edges pass the above-1000 rule.
            for (int i = 0; c.layout == kLayoutLong && i < 8; ++i) {  // a range for every band
                PutU16(record, 63 + 4 * i, static_cast<std::uint16_t>(10000 + 100 * i));
                PutU16(record, 65 + 4 * i, static_cast<std::uint16_t>(10050 + 100 * i));
            }
            ConfigForm form = Open(c.layout, ranges ? std::span<const std::uint8_t>(kQinghe)
                                                    : std::span<const std::uint8_t>(kHvx));
            std::vector<std::string> keys, bareLabels;
            for (ConfigForm::BandBox& box : form.Boxes()) {
                keys.push_back(box.key);
                bareLabels.push_back(box.bareLabel);
                // The shown label is the bare label, plus a range suffix when ranges are shown.
                EXPECT_TRUE(box.label.starts_with(box.bareLabel)) << box.label;
                for (const std::string& name : {box.key, box.bareLabel, box.label}) {
                    // The key, bare label and full label each find the very box they name.
                    EXPECT_EQ(form.FindBox(name), &box) << name;
                    EXPECT_TRUE(IsBandNameOfAnyLayout(name)) << name;
                }
            }
            EXPECT_EQ(keys, c.keys);
            EXPECT_EQ(bareLabels, c.bareLabels);
        }
    }
}

TEST_F(ConfigFormTest, ABoxOfAnotherLayoutIsNotFound) {
    record = ShortRecord("W74 ");
    ConfigForm groups = Open(kLayoutShort72);
    ASSERT_FALSE(groups.PerBandLayout());
    // A grouped form knows no per-band names. A bare upper-case key, the empty string and a field
    // name find nothing.
    for (const char* name : {"k1", "ka5", "K1频段", "KA5频段", "Ka频段", "X", "", "timezone"}) {
        EXPECT_EQ(groups.FindBox(name), nullptr) << name;
    }
    record = ShortRecord("W73 ");
    ConfigForm perBand = Open(kLayoutShort72);
    // A ranged label must match exactly: one digit off in an edge finds nothing.
    for (const char* name : {"k", "ka", "K频段", "KA频段", "X频段(10.480~10.721)"}) {
        EXPECT_EQ(perBand.FindBox(name), nullptr) << name;
    }
}

TEST_F(ConfigFormTest, NumberFieldsFromEachLayout) {
    const ConfigForm shortForm = Open(kLayoutShort72);
    // The short layout reads time zone, day start and day end from bytes 10, 24 and 25. Each label
    // carries the range that Accept enforces.
    EXPECT_EQ(shortForm.TimeZone().text, "8");
    EXPECT_EQ(shortForm.TimeZone().label, "时区(-12~13)");
    EXPECT_EQ(shortForm.DayStart().text, "7");
    EXPECT_EQ(shortForm.DayStart().label, "白天亮度开始时间(3~10)");
    EXPECT_EQ(shortForm.DayEnd().text, "18");
    EXPECT_EQ(shortForm.DayEnd().label, "白天亮度结束时间(15~23)");

    record = LongRecord();
    // The long time zone is a signed byte, so 0xF5 reads back as -11.
    record[18] = 0xF5;  // -11
    record[50] = 4;
    record[51] = 22;
    const ConfigForm longForm = Open(kLayoutLong);
    EXPECT_EQ(longForm.TimeZone().text, "-11");
    EXPECT_EQ(longForm.DayStart().text, "4");
    EXPECT_EQ(longForm.DayEnd().text, "22");
}

TEST_F(ConfigFormTest, FieldsWithValuesTheDialogCannotShowAreHidden) {
    struct Case {
        std::int8_t timeZone, dayStart, dayEnd;
        bool zoneShown, startShown, endShown;
    };
    for (const Case& c :
         {Case{-12, 0, 0, true, true, true}, Case{13, 3, 23, true, true, true},
          Case{14, -1, 18, false, false, true}, Case{-13, 7, -128, false, true, false}}) {
        record[10] = static_cast<std::uint8_t>(c.timeZone);
        record[24] = static_cast<std::uint8_t>(c.dayStart);
        record[25] = static_cast<std::uint8_t>(c.dayEnd);
        const ConfigForm form = Open(kLayoutShort72);
        SCOPED_TRACE(int(c.timeZone));
        EXPECT_EQ(form.TimeZone().visible, c.zoneShown);
        EXPECT_EQ(form.DayStart().visible, c.startShown);
        EXPECT_EQ(form.DayEnd().visible, c.endShown);
        EXPECT_FALSE(form.TwelveHour().visible);
    }
}

TEST_F(ConfigFormTest, HiddenFieldsAreNeitherCheckedNorWritten) {
    record[10] = 14;
    record[24] = 0xFF;
    const Block before = record;
    ConfigForm form = Open(kLayoutShort72);
    form.TimeZone().text = "abc";
    form.DayStart().text = "99";
    form.DayEnd().text = "20";
    // Hidden fields are neither parsed nor range-checked, so "abc" and "99" pass and their bytes
    // keep the stored values. The visible day end is still written.
    ASSERT_EQ(form.Accept(), "");
    EXPECT_EQ(record[10], before[10]);
    EXPECT_EQ(record[24], before[24]);
    EXPECT_EQ(record[25], 20);
}

TEST_F(ConfigFormTest, MotavexBuildHidesTheTimeZoneAndKeepsIt) {
    const ConfigForm form = Open(kLayoutShort72, kMotavex);
    EXPECT_FALSE(form.TimeZone().visible);
    EXPECT_FALSE(form.TwelveHour().visible);
    EXPECT_TRUE(form.DayStart().visible);

    ConfigForm editing = Open(kLayoutShort72, kMotavex);
    editing.TimeZone().text = "-5";
    ASSERT_EQ(editing.Accept(), "");
    // The hidden time zone keeps its stored 8, not the edited -5.
    EXPECT_EQ(record[10], 8);
}

TEST_F(ConfigFormTest, ValidationBoundsAndMessages) {
    enum Field { kZone, kStart, kEnd };
    struct Case {
        Field field;
        const char* text;
        const char* message;  // "" = accepted
    };
    const Case cases[] = {
        {kZone, "-12", ""},
        {kZone, "13", ""},
        {kZone, "-13", texts::kTimeZoneError},
        {kZone, "14", texts::kTimeZoneError},
        {kZone, "99999999999", texts::kTimeZoneError},
        {kZone, " +5\t", ""},
        {kStart, "3", ""},
        {kStart, "10", ""},
        {kStart, "2", texts::kDayStartError},
        {kStart, "11", texts::kDayStartError},
        {kEnd, "15", ""},
        {kEnd, "23", ""},
        {kEnd, "14", texts::kDayEndError},
        {kEnd, "24", texts::kDayEndError},
        {kZone, "", texts::kNotAnInteger},
        {kZone, "-", texts::kNotAnInteger},
        {kStart, "1.5", texts::kNotAnInteger},
        {kStart, "0x5", texts::kNotAnInteger},
        {kEnd, "2 0", texts::kNotAnInteger},
        {kEnd, "twenty", texts::kNotAnInteger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        record = ShortRecord();
        const Block before = record;
        ConfigForm form = Open(kLayoutShort72);
        form.Boxes()[0].checked = true;  // a change that must not reach the record on refusal
        ConfigForm::NumberField& field = c.field == kZone    ? form.TimeZone()
                                         : c.field == kStart ? form.DayStart()
                                                             : form.DayEnd();
        field.text = c.text;
        EXPECT_EQ(form.Accept(), c.message);
        // A refusal leaves the record byte for byte as before, though box 0 was checked. On
        // acceptance, that box writes 1 to byte 11.
        if (*c.message != '\0') {
            EXPECT_EQ(record, before);
        } else {
            EXPECT_EQ(record[11], 1);
        }
    }
}

TEST_F(ConfigFormTest, ValidationReadsEveryNumberBeforeJudgingRanges) {
    ConfigForm form = Open(kLayoutShort72);
    form.TimeZone().text = "14";
    form.DayStart().text = "2";
    // Every field is parsed first, so a non-integer anywhere takes precedence over any range
    // error. Among range errors, the time zone is reported before the day start.
    EXPECT_EQ(form.Accept(), texts::kTimeZoneError);
    form.DayEnd().text = "x";
    EXPECT_EQ(form.Accept(), texts::kNotAnInteger);
}

TEST_F(ConfigFormTest, StartHourOutOfRangeMustBeCorrectedBeforeOk) {
    record[24] = 2;
    ConfigForm form = Open(kLayoutShort72);
    ASSERT_TRUE(form.DayStart().visible);
    // The stored 2 is visible but out of range, so it must be edited before Accept succeeds.
    EXPECT_EQ(form.Accept(), texts::kDayStartError);
    EXPECT_EQ(record[24], 2);
    form.DayStart().text = "3";
    EXPECT_EQ(form.Accept(), "");
    EXPECT_EQ(record[24], 3);
}

TEST_F(ConfigFormTest, NumbersAreWrittenToTheirLayoutsPlaces) {
    ConfigForm shortForm = Open(kLayoutShort72);
    shortForm.TimeZone().text = "-12";
    shortForm.DayStart().text = "10";
    shortForm.DayEnd().text = "15";
    ASSERT_EQ(shortForm.Accept(), "");
    EXPECT_EQ(record[10], 0xF4);  // the low 8 bits of -12
    EXPECT_EQ(record[24], 10);
    EXPECT_EQ(record[25], 15);

    record = LongRecord();
    ConfigForm longForm = Open(kLayoutLong);
    longForm.TimeZone().text = "-3";
    longForm.DayStart().text = "4";
    longForm.DayEnd().text = "21";
    ASSERT_EQ(longForm.Accept(), "");
    // -3 is written as its low eight bits, 0xFD, at the long time zone's byte 18.
    EXPECT_EQ(record[18], 0xFD);
    EXPECT_EQ(record[50], 4);
    EXPECT_EQ(record[51], 21);
    EXPECT_EQ(record[10], 0);  // the short places are someone else's bytes here
}

TEST_F(ConfigFormTest, TwelveHourBitSurvivesOk) {
    for (const std::uint8_t flags : {std::uint8_t{0x20}, std::uint8_t{0x00}}) {
        record[8] = flags;
        ConfigForm form = Open(kLayoutShort72);
        EXPECT_EQ(form.TwelveHour().text, "12小时制");
        EXPECT_EQ(form.TwelveHour().checked, flags != 0);
        form.TwelveHour().checked = !form.TwelveHour().checked;
        ASSERT_EQ(form.Accept(), "");
        // Toggling the box leaves bit 0x20 of the flags byte as it was read.
        EXPECT_EQ(record[8] & 0x20, flags);
    }
}

TEST_F(ConfigFormTest, FrequencyBoxRules) {
    struct Case {
        const char* what;
        bool isLong;
        std::int8_t featureLevel;
        std::int8_t radarStatus;
        std::uint8_t flags;
        const char* recordKey;
        bool shown;
    };
    // A short per-band record shows the box. A long record at level 5 shows it only with flag 0x80
    // and a non-zero radar status. At level 2 it is shown whatever 0x80 says, unless the record's
    // key is "KVO ".
    const Case cases[] = {
        {"short", false, 0, 0, 0x40, "W73 ", true},
        {"long, offered", true, 5, 1, 0xC0, "L01 ", true},
        {"long, offered, status negative", true, 5, -128, 0x80, "L01 ", true},
        {"long, not offered", true, 5, 1, 0x40, "L01 ", false},
        {"long, radar status 0", true, 5, 0, 0xC0, "L01 ", false},
        {"long, low feature level", true, 2, 1, 0x40, "L01 ", true},
        {"long, low feature level, KVO", true, 2, 1, 0xC0, "KVO ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LongShape shape;
        shape.featureLevel = c.featureLevel;
        shape.radarStatus = c.radarStatus;
        shape.flags = c.flags;
        shape.modelKey = c.recordKey;
        if (c.isLong) {
            record = LongRecord(shape);
        } else {
            record = ShortRecord(c.recordKey);
            record[8] = c.flags;
        }
        const ConfigForm form = Open(c.isLong ? kLayoutLong : kLayoutShort72);
        ASSERT_TRUE(form.PerBandLayout());
        EXPECT_EQ(form.Frequency().visible, c.shown);
        if (c.shown) {
            EXPECT_EQ(form.Frequency().text, "是否显示频点");
            // The box's state comes from flag 0x40.
            EXPECT_EQ(form.Frequency().checked, (c.flags & 0x40) != 0);
        }
    }
}

TEST_F(ConfigFormTest, FrequencyBoxUsesTheRecordsKeyNotTheCaptions) {
    record = ShortRecord("KVO ");
    std::memcpy(&info[8], "W73 ", 4);
    useInfo = true;
    // The info block's W73 picks the per-band layout. The frequency rule still reads the record's
    // own "KVO " key.
    const ConfigForm form = Open(kLayoutShort72);
    EXPECT_TRUE(form.PerBandLayout());
    EXPECT_FALSE(form.Frequency().visible);
}

TEST_F(ConfigFormTest, FrequencyBitIsWrittenOnlyWhenTheBoxIsShown) {
    record[8] = 0x9F;
    ConfigForm shown = Open(kLayoutShort72);
    ASSERT_TRUE(shown.Frequency().visible);
    shown.Frequency().checked = true;
    ASSERT_EQ(shown.Accept(), "");
    // 0x9F with bit 0x40 set is 0xDF; the other bits are kept.
    EXPECT_EQ(record[8], 0xDF);

    LongShape notOffered;
    notOffered.flags = 0x1F;
    record = LongRecord(notOffered);
    ConfigForm hidden = Open(kLayoutLong);
    ASSERT_FALSE(hidden.Frequency().visible);
    hidden.Frequency().checked = true;
    ASSERT_EQ(hidden.Accept(), "");
    // A hidden box writes nothing, so 0x1F stays as it was.
    EXPECT_EQ(record[16], 0x1F);
}

TEST_F(ConfigFormTest, LongBandsAreWrittenAsZeroOrOne) {
    LongShape three;
    three.counts = {1, 1, 1, 0, 0};
    record = LongRecord(three);
    record[24] = 7;
    record[27] = 0x55;  // after the record's last band
    ConfigForm form = Open(kLayoutLong);
    ASSERT_EQ(form.Boxes().size(), 3u);
    form.Boxes()[1].checked = true;
    ASSERT_EQ(form.Accept(), "");
    // A stored 7 is written back as 1, and the checked middle box as 1. Byte 27, past the three
    // counted bands, keeps 0x55.
    EXPECT_THAT(std::vector<int>(&record[24], &record[28]), ElementsAre(1, 1, 0, 0x55));
}

TEST_F(ConfigFormTest, LongFiveGroupWriteBackStopsAtTheRecordsBandCount) {
    LongShape three;
    three.counts = {1, 1, 1, 0, 0};
    three.featureLevel = 0;
    three.radarStatus = 0;
    record = LongRecord(three);
    record[27] = 0x55;
    record[28] = 0x00;
    ConfigForm form = Open(kLayoutLong);
    ASSERT_FALSE(form.PerBandLayout());
    ASSERT_EQ(form.Boxes().size(), 5u);
    // Counts 1, 1, 1 cover bytes 24..26 only. The KA group box is still read from byte 27.
    EXPECT_TRUE(form.Boxes()[3].checked);  // read from byte 27 whatever the count
    for (auto& box : form.Boxes()) box.checked = true;
    ASSERT_EQ(form.Accept(), "");
    // The write stops after the counted bytes 24..26, so 27 and 28 keep their values though every
    // box was checked.
    EXPECT_THAT(std::vector<int>(&record[24], &record[29]), ElementsAre(1, 1, 1, 0x55, 0));
}

TEST_F(ConfigFormTest, BandCountsPastTwentyFourStopBeforeTheFeatureLevel) {
    LongShape many;
    many.counts = {10, 10, 10, 0, 0};
    record = LongRecord(many);
    record[49] = 0x77;
    ConfigForm form = Open(kLayoutLong);
    // The counts total 30 but only 24 boxes are made, for bytes 24..47. That is X1..X10, Ku1..Ku10
    // and then K1..K4, so the last box is K4.
    ASSERT_EQ(form.Boxes().size(), 24u);
    EXPECT_EQ(form.Boxes()[23].label, "K4频段");
    for (auto& box : form.Boxes()) box.checked = true;
    ASSERT_EQ(form.Accept(), "");
    EXPECT_THAT(std::vector<int>(&record[24], &record[48]), ::testing::Each(1));
    // The feature level at 48 and the byte after it are untouched.
    EXPECT_EQ(record[48], 5);
    EXPECT_EQ(record[49], 0x77);
}

TEST_F(ConfigFormTest, CancelLeavesTheRecordAsItWas) {
    const Block before = record;
    {
        ConfigForm form = Open(kLayoutShort72);
        for (auto& box : form.Boxes()) box.checked = !box.checked;
        form.TimeZone().text = "1";
        form.Frequency().checked = !form.Frequency().checked;
    }
    // Destroying the form without Accept leaves every byte as it was.
    EXPECT_EQ(record, before);
}

TEST_F(ConfigFormTest, ReopeningBuildsFromTheCurrentRecord) {
    ConfigForm first = Open(kLayoutShort72);
    first.Boxes()[4].checked = true;
    first.DayEnd().text = "20";
    ASSERT_EQ(first.Accept(), "");

    // A new form reads the written K3 byte and day end, not the initial record.
    const ConfigForm second = Open(kLayoutShort72);
    EXPECT_TRUE(second.Boxes()[4].checked);
    EXPECT_FALSE(second.Boxes()[5].checked);
    EXPECT_EQ(second.DayEnd().text, "20");
}

}  // namespace
}  // namespace veltro
