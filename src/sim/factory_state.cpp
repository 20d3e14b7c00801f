/*
 * Lays factory content into simulated memory images. The build brand goes into a 256-byte block of
 * param, a 256-byte settings record goes at a higher address in param, and the fixed data stamp
 * goes at the start of area3 in data.
 */
#include "sim/factory_state.h"

#include <algorithm>

#include "build_settings.h"
#include "device/byte_order.h"
#include "device/command_frame.h"

namespace veltro::sim {

namespace {

// Short-72 record fields, as the firmware lays them out.
constexpr std::size_t kChecksumAt = 0;
constexpr std::size_t kTimeZoneAt = 10;
constexpr std::size_t kFirstBandAt = 11;
constexpr std::size_t kBandCount = 12;
constexpr std::size_t kDayStartAt = 24;
constexpr std::size_t kDayEndAt = 25;
constexpr std::size_t kModelKeyAt = 28;
constexpr std::size_t kProgramVersionAt = 32;
constexpr std::size_t kShort72Covered = 72;

}  // namespace

std::vector<std::uint8_t> FactorySettingsRecord() {
    std::vector<std::uint8_t> record(256, 0);
    record[kTimeZoneAt] = 8;
    std::fill_n(record.begin() + kFirstBandAt, kBandCount, 1);
    record[kDayStartAt] = 7;
    record[kDayEndAt] = 18;
    const char model[4] = {'W', '7', '3', ' '};
    std::copy_n(model, 4, record.begin() + kModelKeyAt);
    PutU32LE(&record[kProgramVersionAt], 1011);
    // The checksum is written last, over the 72 bytes from offset 4, so it covers every field set
    // above and lies outside its own range.
    PutU32LE(&record[kChecksumAt], ByteSum(&record[4], kShort72Covered));
    return record;
}

void ApplyFactoryContent(std::vector<std::uint8_t>& param, std::vector<std::uint8_t>& data) {
    // A device configured smaller than the fixed layout simply lacks what does not fit.
    if (param.size() < kFactorySettingsAddress + 256 || data.size() < kFactoryArea3Address + 4) {
        // The settings record ends highest in param, so its end is the only bound that param
        // needs.
        return;
    }
    // The brand block is cleared first, so a brand shorter than 256 bytes is followed by zeros.
    std::fill_n(param.begin() + kFactoryBrandAddress, 256, 0);
    std::copy(settings::kBuildBrand.begin(), settings::kBuildBrand.end(),
              param.begin() + kFactoryBrandAddress);
    const std::vector<std::uint8_t> record = FactorySettingsRecord();
    std::copy(record.begin(), record.end(), param.begin() + kFactorySettingsAddress);
    PutU32LE(&data[kFactoryArea3Address], kFactoryDataStamp);
}

}  // namespace veltro::sim
