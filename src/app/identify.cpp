#include "app/identify.h"

#include <string>
#include <utility>

#include "device/byte_order.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"
#include "texts/texts.h"

namespace veltro {

namespace {

constexpr auto kFullBlock = static_cast<std::int32_t>(kBlockSize);

Outcome ReadFailed(const DeviceLink& hid, const char* what) {
    return Outcome::Failed(texts::kNotConnected, std::string("reading the ") + what + ": " +
                                                     DescribeLinkFault(hid.LastFault()));
}

bool CheckBrand(DeviceLink& hid, DeviceInfo& device) {
    if (IsGenericBrand(settings::kBuildBrand)) return true;
    if (BrandBlockIsBlank(device.brandBlock)) {
        // A blank device takes this build's brand; it always goes to the fixed block, whichever
        // block it was read from.
        device.brandBlock = InitialBrandBlock(settings::kBuildBrand);
        hid.WriteFrameAndBlocks(kBrandBlockFixed, 1, 0, kSelectorParam, 0,
                                device.brandBlock.data());
        return true;
    }
    return BrandAccepted(device.brandBlock, settings::kBuildBrand);
}

// Version, capacity, the info, settings and brand blocks, and the brand check. silentAtFirst:
// the version query, the first command of the connection, got no valid answer from a device that
// is still there.
Outcome ReadRecord(DeviceLink& hid, DeviceInfo& device, std::vector<RecordPart>& unread,
                   bool& silentAtFirst) {
    device.settingsLayout = 0;
    const std::int32_t version = hid.GetVersion();
    silentAtFirst =
        IsQueryFailure(version) && hid.LastFault().io.kind != HidIoErrorKind::Disconnected;
    if (IsQueryFailure(version)) unread.push_back(RecordPart::FirmwareVersion);
    device.firmwareVersion = static_cast<std::uint32_t>(version);
    const std::int32_t capacity = device.firmwareVersion >= kFirmwareCapacity
                                      ? hid.GetCapacity()
                                      : static_cast<std::int32_t>(kDefaultCapacity);
    if (IsQueryFailure(capacity)) unread.push_back(RecordPart::Capacity);
    device.capacity = static_cast<std::uint32_t>(capacity);
    device.infoValid = 0;
    if (hid.ReadBlock(kSelectorParam, kInfoBlockNumber, device.infoBlock.data()) != kFullBlock) {
        return ReadFailed(hid, "info block");
    }
    device.infoValid = IsInfoBlockValid(device.infoBlock) ? 1 : 0;
    device.settingsBlock.fill(0);
    if (hid.ReadBlock(kSelectorParam, kSettingsBlockNumber, device.settingsBlock.data()) !=
        kFullBlock) {
        return ReadFailed(hid, "settings record");
    }
    const SettingsClass found =
        ClassifySettings(device.settingsBlock, device.infoValid != 0, device.infoBlock);
    device.settingsLayout = found.layout;
    device.settingsVersion = found.version;
    device.brandBlock.fill(0);
    // Whatever part of the brand block arrives is judged by the brand check.
    hid.ReadBlock(kSelectorParam, device.infoValid ? kBrandBlockWithInfo : kBrandBlockFixed,
                  device.brandBlock.data());
    if (!CheckBrand(hid, device)) {
        return Outcome::Refused(texts::kNotConnected, "the device's brand is not this build's");
    }
    return Outcome::Done();
}

constexpr std::uint32_t kErasedStamp = 0xFFFFFFFF;

struct DataDate {
    std::string text;  // yyyymmdd; empty when the stamp could not be read
    bool erased = false;
};

// The date of the data, from the stamp at the start of area3.
DataDate ReadDataDate(DeviceLink& hid, const DeviceInfo& device, std::vector<RecordPart>& unread) {
    const auto address = Area3Address(device);
    if (!address) return {};
    Block stamp{};
    if (hid.ReadBlock(kSelectorData, *address / kBlockSize, stamp.data()) != kFullBlock) {
        unread.push_back(RecordPart::DataStamp);
        return {};
    }
    const std::uint32_t seconds = GetU32LE(stamp.data());
    return {StampDateText(seconds), seconds == kErasedStamp};
}

}  // namespace

DataState Identification::Data() const {
    if (record.unfinishedMatch) return DataState::Unfinished;
    if (erased) return DataState::Erased;
    return stampDate.empty() ? DataState::Unread : DataState::Stamped;
}

Identification IdentifyDevice(DeviceLink& link, const IdentifyRequest& request) {
    Identification found;
    found.record.info = request.known;
    DeviceRecord& record = found.record;
    found.outcome = ReadRecord(link, record.info, record.unreadParts, found.silentAtFirst);
    if (!found.outcome.Succeeded()) {
        link.Close();
        return found;
    }
    const DataDate date = ReadDataDate(link, record.info, record.unreadParts);
    found.stampDate = date.text;
    found.erased = date.erased;
    if (request.unfinished) {
        record.unfinishedMatch = request.unfinished->Match(KeyOf(record.info, link.io.Opened()));
    }
    return found;
}

}  // namespace veltro
