/*
 * Tests the device-identity helpers on blocks built by raw offset: info-block validity by magic
 * and checksum, where area3 lies, and the calendar breakdown of a 32-bit seconds stamp and its
 * date text. Brand handling is tested too, with brands given as GBK byte strings. A brand block is
 * accepted when it begins with the build's own brand, when the build is the generic one of 21
 * blanks, or when a compatibility table pairs the build with the block's brand.
 */
#include "identity/device_identity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/identity/device_blocks.h"

namespace veltro {
namespace {

using test::InfoBlock;
using test::InfoShape;
using Gbk = std::vector<std::uint8_t>;

// GBK brands.
const Gbk kQinghe{0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5};  // 青禾/飞飞鹰
const Gbk kHongyuan{0xba, 0xe8, 0xd4, 0xb6, 0xb5, 0xe7, 0xd7, 0xd3};  // 鸿远电子
const Gbk kChengchuan{0xb3, 0xce, 0xb4, 0xa8, 0xbf, 0xc6, 0xbc, 0xbc,
                      0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 澄川科技有限公司
const Gbk kTaifeng{0xcc, 0xa9, 0xb7, 0xe1, 0xca, 0xb5, 0xd2, 0xb5};     // 泰丰实业
const Gbk kYunshan{0xd4, 0xc6, 0xc9, 0xbc, 0xbf, 0xc6, 0xbc, 0xbc};     // 云杉科技
const Gbk kChiyu{0xb3, 0xdb, 0xd3, 0xee, 0xb5, 0xe7, 0xd7, 0xd3};       // 驰宇电子
const Gbk kTianhe{0xc9, 0xee, 0xdb, 0xda, 0xcc, 0xec,
                  0xba, 0xcf, 0xc6, 0xf4, 0xc3, 0xf7};  // 深圳天合启明
const Gbk kRuifeng{
    0xc8, 0xf0, 0xb7, 0xe1, 0xb9, 0xfa, 0xbc, 0xca, 0xcf, 0xe3, 0xb8, 0xdb, 0xb7,
    0xa2, 0xd5, 0xb9, 0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 瑞丰国际香港发展有限公司
const Gbk kHezhongxin{0xba, 0xcf, 0xd6, 0xda, 0xd0, 0xc5};              // 合众信
const Gbk kVortis{'v', 'o', 'r', 't', 'i', 's'};

// Returns a copy of bytes with more appended, for brands that carry extra text after a known
// prefix.
Gbk Plus(Gbk bytes, const Gbk& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// Puts the brand at the start of an all-zero block, the layout InitialBrandBlock is checked
// against below.
Block BrandBlock(const Gbk& brand) {
    Block b{};
    std::copy(brand.begin(), brand.end(), b.begin());
    return b;
}

TEST(InfoBlock, ValidOnlyWithMagicAndChecksumOverBytesFourTo234) {
    struct Case {
        const char* name;
        std::function<void(Block&)> change;
        bool valid;
    };
    // The checksum at 0 sums bytes 4 through 234, which is SumOf(b, 4, 231), and the magic sits at
    // 231. Each case touches one end of that range or the magic, while changes at 235 or 255 leave
    // the block valid.
    const std::vector<Case> cases{
        {"as built", [](Block&) {}, true},
        {"checksum off by one", [](Block& b) { b[0] ^= 1; }, false},
        {"magic changed, checksum adjusted",
         [](Block& b) {
             b[231] = 0x79;  // 0x78 -> 0x79
             // Re-sealing after the change leaves the sum matching, so only the changed magic can
             // make the block invalid.
             test::PutU32(&b[0], test::SumOf(b, 4, 231));
         },
         false},
        {"byte 4 changed", [](Block& b) { ++b[4]; }, false},
        {"byte 234 changed", [](Block& b) { ++b[234]; }, false},
        {"byte 235 is outside the sum", [](Block& b) { ++b[235]; }, true},
        {"byte 255 is outside the sum", [](Block& b) { b[255] = 0xAB; }, true},
    };
    for (const Case& c : cases) {
        Block b = InfoBlock();
        c.change(b);
        EXPECT_EQ(IsInfoBlockValid(b), c.valid) << c.name;
    }
    EXPECT_FALSE(IsInfoBlockValid(Block{})) << "all zero: sum matches, magic missing";
    EXPECT_FALSE(IsInfoBlockValid(InfoBlock({.sealed = false})));
}

TEST(InfoBlock, Area3AddressComesFromAValidBlockOrTheFixedPlace) {
    DeviceInfo device;
    // Area3Address takes the address from a valid info block. With infoValid cleared it falls back
    // to 0x2DE000, whatever the block holds. A valid block that declares length 0 gives no address
    // at all.
    device.infoBlock = InfoBlock({.area3Address = 0x123400, .area3Length = 0x800});
    device.infoValid = 1;
    EXPECT_EQ(Area3Address(device), 0x123400u);

    device.infoValid = 0;
    EXPECT_EQ(Area3Address(device), 0x2DE000u) << "an invalid block's fields are not used";

    device.infoBlock = InfoBlock({.area3Address = 0x123400, .area3Length = 0});
    device.infoValid = 1;
    EXPECT_EQ(Area3Address(device), std::nullopt) << "length 0: no area3";
}

TEST(DecodeStamp, CalendarBreakdownWithoutTimeZone) {
    struct Case {
        std::uint32_t seconds;
        int year, month, day, hour, minute, second;
    };
    // Seconds are broken down with no zone offset: 0 is the epoch, and 0xFFFFFFFF, the largest
    // value, lands on 7 February 2106. The leap cases check the 4, 100 and 400 rules. For example,
    // 4107456000 is 28 February 2100, and 86400 seconds later is 1 March, because 2100 is
    // divisible by 100 but not by 400.
    const Case cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {0xFFFFFFFFu, 2106, 2, 7, 6, 28, 15},
        {1371888000, 2013, 6, 22, 8, 0, 0},
        {68169600, 1972, 2, 29, 0, 0, 0},   // first leap day
        {94608000, 1972, 12, 31, 0, 0, 0},  // day 366 of a leap year
        {946684799, 1999, 12, 31, 23, 59, 59},
        {951827696, 2000, 2, 29, 12, 34, 56},  // divisible by 400: a leap year
        {4107456000u, 2100, 2, 28, 0, 0, 0},
        {4107542400u, 2100, 3, 1, 0, 0, 0},  // divisible by 100 only: no 29 February
    };
    for (const Case& c : cases) {
        const StampDate d = DecodeStamp(c.seconds);
        EXPECT_EQ(d.year, c.year) << c.seconds;
        EXPECT_EQ(d.month, c.month) << c.seconds;
        EXPECT_EQ(d.day, c.day) << c.seconds;
        EXPECT_EQ(d.hour, c.hour) << c.seconds;
        EXPECT_EQ(d.minute, c.minute) << c.seconds;
        EXPECT_EQ(d.second, c.second) << c.seconds;
    }
}

// The text is YYYYMMDD with month and day padded, so 1 January 1970 becomes 19700101.
TEST(DecodeStamp, DateTextIsYearMonthDayWithZeros) {
    EXPECT_EQ(StampDateText(0), "19700101");
    EXPECT_EQ(StampDateText(0xFFFFFFFFu), "21060207");
    EXPECT_EQ(StampDateText(1371888000), "20130622");
}

// Blank means every byte is 0xFF. A single byte of 0xFE, or an all-zero block, is not blank.
TEST(Brand, BlankMeansAllBytesErased) {
    EXPECT_TRUE(BrandBlockIsBlank(test::Filled(0xFF)));
    Block almost = test::Filled(0xFF);
    almost[255] = 0xFE;
    EXPECT_FALSE(BrandBlockIsBlank(almost));
    EXPECT_FALSE(BrandBlockIsBlank(Block{}));
}

TEST(Brand, InitialBlockIsTheBuildBrandThenZeros) {
    const Block b = InitialBrandBlock(kQinghe);
    EXPECT_EQ(b, BrandBlock(kQinghe));
}

// Generic needs exactly 21 spaces; 20 or 22 do not count.
TEST(Brand, GenericBuildIsExactlyTwentyOneBlanks) {
    EXPECT_TRUE(IsGenericBrand(Gbk(21, ' ')));
    EXPECT_FALSE(IsGenericBrand(Gbk(20, ' ')));
    EXPECT_FALSE(IsGenericBrand(Gbk(22, ' ')));
    EXPECT_FALSE(IsGenericBrand(kQinghe));
}

TEST(Brand, AcceptanceByPrefixAndCompatibilityTable) {
    struct Case {
        const char* name;
        Gbk build;
        Block block;
        bool accepted;
    };
    // Own-brand acceptance is a prefix test on the block: the full brand followed by more bytes
    // passes, and one byte short fails. Table rows are one-directional unless both directions are
    // listed, so one build taking a brand does not mean the reverse. A build whose bytes begin
    // with a table entry's brand uses that entry, and the ASCII build takes no table brand.
    const std::vector<Case> cases{
        {"own brand", kQinghe, BrandBlock(kQinghe), true},
        {"own brand with more text", kQinghe, BrandBlock(Plus(kQinghe, {'X', 'Y'})), true},
        {"own brand cut short", kQinghe, BrandBlock(Gbk(kQinghe.begin(), kQinghe.end() - 1)),
         false},
        {"table row of another build", kQinghe, BrandBlock(kChengchuan), false},
        {"all zero", kQinghe, Block{}, false},
        {"generic build takes anything", Gbk(21, ' '), Block{}, true},
        {"twenty blanks are not generic", Gbk(20, ' '), Block{}, false},
        {"鸿远电子 takes 澄川", kHongyuan, BrandBlock(kChengchuan), true},
        {"鸿远电子 does not take 云杉", kHongyuan, BrandBlock(kYunshan), false},
        {"a build that begins with 鸿远电子", Plus(kHongyuan, {'2'}), BrandBlock(kChengchuan),
         true},
        {"泰丰实业 takes 云杉科技", kTaifeng, BrandBlock(kYunshan), true},
        {"驰宇电子 takes 澄川", kChiyu, BrandBlock(kChengchuan), true},
        {"天合启明 takes 瑞丰", kTianhe, BrandBlock(kRuifeng), true},
        {"瑞丰 takes 天合启明", kRuifeng, BrandBlock(kTianhe), true},
        {"澄川 takes vortis", kChengchuan, BrandBlock(Plus(kVortis, {'-', '1'})), true},
        {"澄川 takes 合众信", kChengchuan, BrandBlock(kHezhongxin), true},
        {"澄川 does not take 鸿远电子", kChengchuan, BrandBlock(kHongyuan), false},
        {"vortis build takes nothing of the table", kVortis, BrandBlock(kChengchuan), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrandAccepted(c.block, c.build), c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace veltro
