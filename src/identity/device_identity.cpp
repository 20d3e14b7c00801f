/*
 * Identification helpers over the blocks read from a device. They check the info block's magic and
 * checksum, find where area3's stamp lives, turn stamp seconds into a calendar date and its
 * yyyymmdd text, and decide whether a device's brand block suits this build's brand. The brand
 * decision tries a generic build first, then the build brand as a prefix of the block, and finally
 * the compatibility table.
 */
#include "identity/device_identity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "device/byte_order.h"
#include "device/command_frame.h"
#include "identity/brands.h"

namespace veltro {

namespace {

// A row matches when the build brand begins with any of buildBrands and the device block begins
// with any of deviceBrands.
struct CompatibilityRow {
    std::vector<brand::Bytes> buildBrands;
    std::vector<brand::Bytes> deviceBrands;
};

// Built once, on first call. The fourth row lists the same two brands on both sides, so a build of
// either accepts a device of either.
const std::array<CompatibilityRow, 5>& CompatibilityTable() {
    static const std::array<CompatibilityRow, 5> table{{
        {{brand::kHongyuan}, {brand::kChengchuan}},
        {{brand::kTaifeng}, {brand::kYunshan}},
        {{brand::kChiyu}, {brand::kChengchuan}},
        {{brand::kTianhe, brand::kRuifeng}, {brand::kTianhe, brand::kRuifeng}},
        {{brand::kChengchuan}, {brand::kHezhongxin, brand::kVortis}},
    }};
    return table;
}

bool BeginsWithAny(std::span<const std::uint8_t> bytes, const std::vector<brand::Bytes>& brands) {
    return std::any_of(brands.begin(), brands.end(),
                       [&](brand::Bytes brand) { return BeginsWith(bytes, brand); });
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

// The checksum at byte 0 is the byte sum of bytes 4..234, a range that includes the magic's own
// four bytes at 231..234.
bool IsInfoBlockValid(const Block& b) {
    return GetU32LE(&b[info::kMagic]) == kInfoMagic &&
           GetU32LE(&b[info::kChecksum]) == ByteSum(&b[info::kSumFrom], info::kSumLength);
}

// A valid info block with area3's length (at byte 103) zero yields none, even though an invalid
// block falls back to the fixed address.
std::optional<std::uint32_t> Area3Address(const DeviceInfo& device) {
    if (!device.infoValid) return kFixedArea3Address;
    if (GetU32LE(&device.infoBlock[info::kArea3 + info::kLength]) == 0) return std::nullopt;
    return GetU32LE(&device.infoBlock[info::kArea3]);
}

// Peels off whole years from 1970, then whole months. The month loop stops at index 11, so
// December takes whatever remains. Example: 2678400 seconds (31 days) leaves rest 2678400 in 1970;
// January's 31 days are not more than that, so they are subtracted, giving 1970-02-01 00:00:00.
StampDate DecodeStamp(std::uint32_t seconds) {
    constexpr std::uint32_t kDay = 86400;
    StampDate date;
    std::uint32_t rest = seconds;
    unsigned year = 1970;
    for (;;) {
        const std::uint32_t length = (IsLeapYear(year) ? 366 : 365) * kDay;
        if (rest < length) break;
        rest -= length;
        ++year;
    }
    static const std::array<unsigned, 12> kMonthDays{31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
    unsigned month = 0;
    for (; month < 11; ++month) {
        const unsigned days = kMonthDays[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
        if (rest < days * kDay) break;
        rest -= days * kDay;
    }
    date.year = static_cast<std::uint16_t>(year);
    date.month = static_cast<std::uint8_t>(month + 1);
    date.day = static_cast<std::uint8_t>(rest / kDay + 1);
    const std::uint32_t r = rest % kDay;
    date.hour = static_cast<std::uint8_t>(r / 3600);
    date.minute = static_cast<std::uint8_t>(r % 3600 / 60);
    date.second = static_cast<std::uint8_t>(r % 60);
    return date;
}

// Sixteen bytes leave room for the eight digits; for example, 0 gives "19700101".
std::string StampDateText(std::uint32_t seconds) {
    const StampDate d = DecodeStamp(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
    return text;
}

bool BrandBlockIsBlank(const Block& brandBlock) {
    return std::all_of(brandBlock.begin(), brandBlock.end(),
                       [](std::uint8_t b) { return b == 0xFF; });
}

// Generic means exactly kGenericLength bytes, all spaces; a shorter or longer run of spaces is not
// generic.
bool IsGenericBrand(std::span<const std::uint8_t> buildBrand) {
    return buildBrand.size() == brand::kGenericLength &&
           std::all_of(buildBrand.begin(), buildBrand.end(),
                       [](std::uint8_t b) { return b == ' '; });
}

// Every match is a prefix match, so trailing bytes after a brand in the block never matter.
bool BrandAccepted(const Block& brandBlock, std::span<const std::uint8_t> buildBrand) {
    if (IsGenericBrand(buildBrand)) return true;
    if (BeginsWith(brandBlock, buildBrand)) return true;
    for (const CompatibilityRow& row : CompatibilityTable()) {
        if (BeginsWithAny(buildBrand, row.buildBrands) &&
            BeginsWithAny(brandBlock, row.deviceBrands)) {
            return true;
        }
    }
    return false;
}

// A build brand longer than the block is cut at the block's size.
Block InitialBrandBlock(std::span<const std::uint8_t> buildBrand) {
    Block block{};
    std::copy_n(buildBrand.begin(), std::min(buildBrand.size(), block.size()), block.begin());
    return block;
}

}  // namespace veltro
