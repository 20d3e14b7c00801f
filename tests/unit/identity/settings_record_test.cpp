/*
 * Tests classification, sealing and field views of settings records. A record's first four bytes
 * hold a little-endian sum of the bytes after them. The sums seen here cover 24 bytes for
 * short-24, 72 for short-72 and 59 for long, and the long layout also carries a marker at 59.
 * ClassifySettings returns a layout and version and clears bytes 4 to 11 of a short-24 record.
 * SealSettings writes the sum for a given layout, and SettingsView reads named fields at offsets
 * that depend on the layout.
 */
#include "identity/settings_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace veltro {
namespace {

// Independent of the code under test: the sum is spelled out here.
std::uint32_t SumOf(const Block& b, std::size_t from, std::size_t count) {
    // The 0u start value makes the accumulator unsigned int, so each byte is added as a value from
    // 0 to 255.
    return std::accumulate(b.begin() + from, b.begin() + from + count, 0u);
}

// Writes v little-endian, low byte first.
void PutU32(Block& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The top byte is cast before shifting by 24 so the shift is done in uint32_t rather than int.
std::uint32_t U32At(const Block& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A long record whose checksum covers its 59 bytes and that carries the marker.
Block LongRecord(std::uint32_t ownVersion) {
    // Model key at 4, the record's own version at 55 and the marker at 59. The 59-byte sum is
    // written last, so it covers everything set before it.
    Block r{};
    std::memcpy(&r[4], "L01 ", 4);
    r[19] = 2;
    r[24] = 1;
    PutU32(r, 55, ownVersion);
    PutU32(r, 59, 0x12345678);
    PutU32(r, 0, SumOf(r, 4, 59));
    return r;
}

TEST(ClassifySettings, ShortTwentyFourRecordWithTheDocumentedChecksum) {
    Block r{};
    r[11] = 1;
    r[24] = 7;
    r[25] = 18;
    std::memcpy(&r[28], "W73 ", 4);  // outside the 24 bytes, so the 72-byte sum cannot match
    SealSettings(r, kLayoutShort24);
    // Sum of bytes 4 through 27: r[11] = 1, r[24] = 7 and r[25] = 18 give 26, which is 0x1a, with
    // the upper three checksum bytes zero.
    EXPECT_EQ(r[0], 0x1a);
    EXPECT_EQ(r[1] | r[2] | r[3], 0);

    Block info{};
    // Both short layouts report version 5 in these tests. Long records take theirs from the record
    // or from the info block.
    const SettingsClass c = ClassifySettings(r, false, info);
    EXPECT_EQ(c.layout, kLayoutShort24);
    EXPECT_EQ(c.version, 5);
}

TEST(ClassifySettings, ShortTwentyFourClearsBytesFourToElevenOnly) {
    Block r{};
    // Every byte from 4 to 27 is nonzero, so any byte wrongly cleared or kept would show.
    for (std::size_t i = 4; i < 28; ++i) r[i] = static_cast<std::uint8_t>(i);
    std::memcpy(&r[28], "W73 ", 4);
    PutU32(r, 0, SumOf(r, 4, 24));
    Block expected = r;
    for (std::size_t i = 4; i < 12; ++i) expected[i] = 0;

    Block info{};
    ASSERT_EQ(ClassifySettings(r, false, info).layout, kLayoutShort24);
    EXPECT_EQ(r, expected);  // checksum, X.. laser enables, hours and model key kept
}

TEST(ClassifySettings, MarkerWithBadLongSumFallsBackToShortSeventyTwo) {
    Block r{};
    PutU32(r, 59, 0x12345678);
    r[70] = 5;  // inside 72 bytes, outside 59
    PutU32(r, 0, SumOf(r, 4, 72));
    // The marker is present but the 59-byte sum disagrees, so the long layout is ruled out and
    // only the 72-byte sum can match.
    ASSERT_NE(U32At(r, 0), SumOf(r, 4, 59));

    Block info{};
    const SettingsClass c = ClassifySettings(r, false, info);
    EXPECT_EQ(c.layout, kLayoutShort72);
    EXPECT_EQ(c.version, 5);
}

TEST(ClassifySettings, AllZeroIsShortSeventyTwoAndAllErasedIsNothing) {
    Block info{};
    Block zero{};
    // All zero matches both the 24-byte and the 72-byte sum, and it classifies as short-72. All
    // 0xFF matches no sum: it gets layout none and version 0, and is left untouched.
    const SettingsClass z = ClassifySettings(zero, false, info);
    EXPECT_EQ(z.layout, kLayoutShort72);
    EXPECT_EQ(z.version, 5);

    Block erased;
    erased.fill(0xFF);
    const Block before = erased;
    const SettingsClass e = ClassifySettings(erased, false, info);
    EXPECT_EQ(e.layout, kLayoutNone);
    EXPECT_EQ(e.version, 0);
    EXPECT_EQ(erased, before);
}

TEST(ClassifySettings, LongVersionComesFromTheInfoBlockWhenItIsValid) {
    Block info{};
    // Settings version 101 sits at offset 17 of the info block. It is used only when the valid
    // flag passed in is true; otherwise the record's own version at 55 is used, 42 here.
    PutU32(info, 17, 101);

    Block r = LongRecord(42);
    const Block before = r;
    const SettingsClass fromInfo = ClassifySettings(r, true, info);
    EXPECT_EQ(fromInfo.layout, kLayoutLong);
    EXPECT_EQ(fromInfo.version, 101);
    EXPECT_EQ(r, before);  // only short-24 records are touched

    const SettingsClass fromRecord = ClassifySettings(r, false, info);
    EXPECT_EQ(fromRecord.layout, kLayoutLong);
    EXPECT_EQ(fromRecord.version, 42);
}

TEST(SealSettings, CoversExactlyTheBytesOfEachLayout) {
    struct Case {
        std::int32_t layout;
        std::size_t covered;
    };
    // Layout 0 and kLayoutNone both seal over 24 bytes, as short-24 does. Everything from byte 4
    // on must come through unchanged, so sealing writes only the checksum.
    for (const Case c : {Case{kLayoutShort24, 24}, Case{kLayoutShort72, 72}, Case{kLayoutLong, 59},
                         Case{0, 24}, Case{kLayoutNone, 24}}) {
        SCOPED_TRACE(c.layout);
        Block r;
        // A varied pattern, so that summing the wrong span gives a different total.
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const Block body = r;
        SealSettings(r, c.layout);
        EXPECT_EQ(U32At(r, 0), SumOf(body, 4, c.covered));
        EXPECT_TRUE(std::equal(r.begin() + 4, r.end(), body.begin() + 4));
    }
}

TEST(SealSettings, SealedRecordsClassifyAsTheirLayout) {
    Block info{};
    Block longRecord = LongRecord(7);
    longRecord[30] = 9;  // the edit a configure makes
    SealSettings(longRecord, kLayoutLong);
    EXPECT_EQ(ClassifySettings(longRecord, false, info).layout, kLayoutLong);

    Block shortRecord{};
    shortRecord[13] = 1;
    std::memcpy(&shortRecord[28], "W73 ", 4);
    SealSettings(shortRecord, kLayoutShort72);
    EXPECT_EQ(ClassifySettings(shortRecord, false, info).layout, kLayoutShort72);
}

TEST(SettingsView, NamesTheFieldsOfEachLayout) {
    Block s{};
    // Short-72 fields: flags at 8, signed time zone at 10, band enables from 11, and day start and
    // end at 24 and 25, read signed so 0xFF is -1. The model key is at 28 and the program version
    // at 32. BandCount is 12 with no group counts set.
    s[8] = 0x21;
    s[10] = 0xF8;  // -8
    s[11 + 3] = 1;
    s[24] = 6;
    s[25] = 0xFF;
    std::memcpy(&s[28], "W73 ", 4);
    PutU32(s, 32, 1234);
    const SettingsView sv(s, kLayoutShort72);
    EXPECT_EQ(sv.Flags(), 0x21);
    EXPECT_EQ(sv.TimeZone(), -8);
    EXPECT_EQ(sv.BandEnable(3), 1);
    EXPECT_EQ(sv.DayStart(), 6);
    EXPECT_EQ(sv.DayEnd(), -1);
    EXPECT_EQ(sv.ModelKey(), "W73 ");
    EXPECT_EQ(sv.ProgramVersion(), 1234u);
    EXPECT_EQ(sv.BandCount(), 12);

    Block l{};
    // The long layout moves the fields. The model key is at 4, the program version at 8, flags at
    // 16, time zone at 18, group counts at 19 to 23 and enables from 24. Feature level is at 48,
    // day start and end at 50 and 51, and the signed radar status at 52. Band limits are
    // little-endian 16-bit MHz values from 63 (low) and 65 (high) with a 4-byte stride, so band 2
    // sits at 71 and 73: 0x58AC is 22700.
    std::memcpy(&l[4], "KVO ", 4);
    PutU32(l, 8, 77);
    l[16] = 0xC0;
    l[18] = 13;
    l[19] = 1, l[20] = 1, l[21] = 4, l[22] = 5, l[23] = 1;
    l[24 + 11] = 1;
    l[48] = 5;
    l[50] = 3;
    l[51] = 23;
    l[52] = 0x80;
    l[63 + 4 * 2] = 0xAC, l[64 + 4 * 2] = 0x58;  // 22700
    l[65 + 4 * 2] = 0x6C, l[66 + 4 * 2] = 0x5C;  // 23660
    const SettingsView lv(l, kLayoutLong);
    EXPECT_EQ(lv.ModelKey(), "KVO ");
    EXPECT_EQ(lv.ProgramVersion(), 77u);
    EXPECT_EQ(lv.Flags(), 0xC0);
    EXPECT_EQ(lv.TimeZone(), 13);
    EXPECT_EQ(lv.GroupCount(BandGroup::Ka), 5);
    EXPECT_EQ(lv.BandCount(), 12);
    EXPECT_EQ(lv.BandEnable(11), 1);
    EXPECT_EQ(lv.FeatureLevel(), 5);
    EXPECT_EQ(lv.DayStart(), 3);
    EXPECT_EQ(lv.DayEnd(), 23);
    EXPECT_EQ(lv.RadarStatus(), -128);
    EXPECT_EQ(lv.BandLowMHz(2), 22700);
    EXPECT_EQ(lv.BandHighMHz(2), 23660);
}

TEST(SettingsView, LongBandCountStaysWithinTheEnables) {
    struct Case {
        std::int8_t counts[5];
        int expected;
    };
    // Group counts are signed bytes whose sum is kept between 0 and the 24 enables. {10, 10, 10}
    // sums to 30 and gives 24. {-3, 1} sums to -2 and gives 0. {-1, 4} gives 3, so a negative
    // count subtracts.
    for (const Case& c : {Case{{10, 10, 10, 0, 0}, 24}, Case{{-3, 1, 0, 0, 0}, 0},
                          Case{{-1, 4, 0, 0, 0}, 3}, Case{{0, 0, 0, 0, 0}, 0}}) {
        Block l{};
        for (int g = 0; g < 5; ++g) l[19 + g] = static_cast<std::uint8_t>(c.counts[g]);
        EXPECT_EQ(SettingsView(l, kLayoutLong).BandCount(), c.expected);
    }
}

}  // namespace
}  // namespace veltro
