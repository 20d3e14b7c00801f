#include "identity/device_identity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "device/byte_order.h"
#include "device/command_frame.h"

namespace veltro {

namespace {

using Bytes = std::vector<std::uint8_t>;

// GBK brand strings.
const Bytes kHongyuan{0xba, 0xe8, 0xd4, 0xb6, 0xb5, 0xe7, 0xd7, 0xd3};  // 鸿远电子
const Bytes kChengchuan{0xb3, 0xce, 0xb4, 0xa8, 0xbf, 0xc6, 0xbc, 0xbc,
                        0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 澄川科技有限公司
const Bytes kTaifeng{0xcc, 0xa9, 0xb7, 0xe1, 0xca, 0xb5, 0xd2, 0xb5};     // 泰丰实业
const Bytes kYunshan{0xd4, 0xc6, 0xc9, 0xbc, 0xbf, 0xc6, 0xbc, 0xbc};     // 云杉科技
const Bytes kChiyu{0xb3, 0xdb, 0xd3, 0xee, 0xb5, 0xe7, 0xd7, 0xd3};       // 驰宇电子
const Bytes kTianhe{0xc9, 0xee, 0xdb, 0xda, 0xcc, 0xec,
                    0xba, 0xcf, 0xc6, 0xf4, 0xc3, 0xf7};  // 深圳天合启明
const Bytes kRuifeng{
    0xc8, 0xf0, 0xb7, 0xe1, 0xb9, 0xfa, 0xbc, 0xca, 0xcf, 0xe3, 0xb8, 0xdb, 0xb7,
    0xa2, 0xd5, 0xb9, 0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 瑞丰国际香港发展有限公司
const Bytes kHezhongxin{0xba, 0xcf, 0xd6, 0xda, 0xd0, 0xc5};  // 合众信
const Bytes kVortis{'v', 'o', 'r', 't', 'i', 's'};

struct CompatibilityRow {
    std::vector<const Bytes*> buildBrands;
    std::vector<const Bytes*> deviceBrands;
};

const std::array<CompatibilityRow, 5>& CompatibilityTable() {
    static const std::array<CompatibilityRow, 5> table{{
        {{&kHongyuan}, {&kChengchuan}},
        {{&kTaifeng}, {&kYunshan}},
        {{&kChiyu}, {&kChengchuan}},
        {{&kTianhe, &kRuifeng}, {&kTianhe, &kRuifeng}},
        {{&kChengchuan}, {&kHezhongxin, &kVortis}},
    }};
    return table;
}

bool BeginsWithAny(std::span<const std::uint8_t> bytes, const std::vector<const Bytes*>& brands) {
    return std::any_of(brands.begin(), brands.end(),
                       [&](const Bytes* brand) { return BeginsWith(bytes, *brand); });
}

bool IsLeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

bool IsInfoBlockValid(const Block& b) {
    return GetU32LE(&b[info::kMagic]) == kInfoMagic &&
           GetU32LE(&b[info::kChecksum]) == ByteSum(&b[info::kSumFrom], info::kSumLength);
}

std::optional<std::uint32_t> Area3Address(const DeviceInfo& device) {
    if (!device.infoValid) return kFixedArea3Address;
    if (GetU32LE(&device.infoBlock[info::kArea3Length]) == 0) return std::nullopt;
    return GetU32LE(&device.infoBlock[info::kArea3Address]);
}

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

bool BeginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return prefix.size() <= bytes.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool IsGenericBrand(std::span<const std::uint8_t> buildBrand) {
    return buildBrand.size() == 21 && std::all_of(buildBrand.begin(), buildBrand.end(),
                                                  [](std::uint8_t b) { return b == ' '; });
}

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

Block InitialBrandBlock(std::span<const std::uint8_t> buildBrand) {
    Block block{};
    std::copy_n(buildBrand.begin(), std::min(buildBrand.size(), block.size()), block.begin());
    return block;
}

}  // namespace veltro
