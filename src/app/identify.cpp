#include <string>
#include <utility>

#include "app/controller.h"
#include "app/file_exists.h"
#include "app/replug_advice.h"
#include "app/unfinished_updates.h"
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
Outcome IdentifyDevice(DeviceLink& hid, DeviceInfo& device, std::vector<RecordPart>& unread,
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

// What one identification found, handed from the device owner to the window's thread.
struct Controller::Identity {
    std::uint64_t link = 0;
    Outcome outcome;
    DeviceRecord record;
    DataDate date;
    bool silentAtFirst = false;
};

void Controller::Identify() {
    host.StopTimer(kTimerIdentify);
    // The record starts from what the window knows: the fields a query cannot fill keep their
    // last values.
    // Closing cancels the operation's source, which ends the identification's device waits too.
    DeviceJob(operation.get_token(), [this,
                                      identity = Identity{link, {}, {Device(), {}, {}}, {}, false},
                                      records = unfinishedUpdates](DeviceLink& deviceLink) mutable {
        DeviceRecord& record = identity.record;
        identity.outcome =
            IdentifyDevice(deviceLink, record.info, record.unreadParts, identity.silentAtFirst);
        if (identity.outcome.Succeeded()) {
            identity.date = ReadDataDate(deviceLink, record.info, record.unreadParts);
            if (records) {
                record.unfinishedMatch = records->Match(KeyOf(record.info, deviceLink.io.Opened()));
            }
        } else {
            deviceLink.Close();
        }
        OnWindowThread(
            [this, identity = std::move(identity)]() mutable { Identified(std::move(identity)); });
    });
}

void Controller::Identified(Identity identity) {
    if (identity.link != link || !IsConnected()) {
        return Report(Operation::Identify,
                      Outcome::Failed(texts::kNotConnected,
                                      "the device was unplugged while it was identified"));
    }
    if (!identity.outcome.Succeeded()) {
        ++link;
        Change([&record = identity.record](ProgramState& s) {
            change::DeviceRead(s, std::move(record));
            change::DeviceMissing(s, false);
        });
        if (identity.silentAtFirst) {
            Change(change::DeviceSilent);
            identity.outcome.detail += std::string("; ") + kReplugAdvice;
        }
        return Report(Operation::Identify, std::move(identity.outcome));
    }
    const DataState dataState = identity.record.unfinishedMatch ? DataState::Unfinished
                                : identity.date.erased          ? DataState::Erased
                                : identity.date.text.empty()    ? DataState::Unread
                                                                : DataState::Stamped;
    const bool fileAtHand = !state.chosenFile.empty() && FileExists(state.chosenFile);
    const VersionCheckState& check = state.versionCheck;
    const bool offer = fileAtHand || check.netVersion > 0 || !check.packageUrl.empty();
    Change([&](ProgramState& s) {
        change::DeviceRead(s, std::move(identity.record));
        change::Identified(s, identity.date.text, dataState, offer);
    });
    Report(Operation::Identify, Outcome::Done());
    if (!state.chosenFile.empty()) return;
    StartVersionCheck();
}

}  // namespace veltro
