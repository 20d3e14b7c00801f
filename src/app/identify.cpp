#include <string>

#include "app/file_exists.h"
#include "app/veltro_dlg.h"
#include "device/byte_order.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"
#include "texts/texts.h"

namespace veltro {

namespace {

constexpr auto kFullBlock = static_cast<std::int32_t>(kBlockSize);

Outcome ReadFailed(const CHidCmd& hid, const char* what) {
    return Outcome::Failed(texts::kNotConnected, std::string("reading the ") + what + ": " +
                                                     DescribeLinkFault(hid.LastFault()));
}

}  // namespace

void CVeltroDlg::GiveUpIdentification(Outcome why) {
    m_hid.Close();
    RefreshConnectionState();
    Report(Operation::Identify, std::move(why));
}

void CVeltroDlg::Identify() {
    host.StopTimer(kTimerIdentify);
    Outcome outcome = IdentifyDevice();
    if (!outcome.Succeeded()) return GiveUpIdentification(std::move(outcome));

    std::string dateText;
    if (const auto address = Area3Address(device)) {
        Block stamp{};
        if (m_hid.ReadBlock(kSelectorData, *address / kBlockSize, stamp.data()) == kFullBlock) {
            dateText = StampDateText(GetU32LE(stamp.data()));
        } else {
            unreadParts.push_back("data stamp");
        }
    }
    device.dataVersion = dateText.empty() ? 0 : std::stoi(dateText);
    const bool fileAtHand =
        state.status.kind == StatusKind::ChosenFile && FileExists(state.status.detail);
    Change(change::Identified, dateText, fileAtHand || netVersion > 0 || !packageUrl.empty());
    Report(Operation::Identify, Outcome::Done());
    if (!state.chosenFile.empty()) return;
    StartVersionCheck();
}

// Version, capacity, the info, settings and brand blocks, and the brand check.
Outcome CVeltroDlg::IdentifyDevice() {
    device.settingsLayout = 0;
    unreadParts.clear();
    const std::int32_t version = m_hid.GetVersion();
    if (IsQueryFailure(version)) unreadParts.push_back("firmware version");
    device.firmwareVersion = static_cast<std::uint32_t>(version);
    const std::int32_t capacity = device.firmwareVersion >= kFirmwareCapacity
                                      ? m_hid.GetCapacity()
                                      : static_cast<std::int32_t>(kDefaultCapacity);
    if (IsQueryFailure(capacity)) unreadParts.push_back("capacity");
    device.capacity = static_cast<std::uint32_t>(capacity);
    device.infoValid = 0;
    if (m_hid.ReadBlock(kSelectorParam, kInfoBlockNumber, device.infoBlock.data()) != kFullBlock) {
        return ReadFailed(m_hid, "info block");
    }
    device.infoValid = IsInfoBlockValid(device.infoBlock) ? 1 : 0;
    device.settingsBlock.fill(0);
    if (m_hid.ReadBlock(kSelectorParam, kSettingsBlockNumber, device.settingsBlock.data()) !=
        kFullBlock) {
        return ReadFailed(m_hid, "settings record");
    }
    const SettingsClass found =
        ClassifySettings(device.settingsBlock, device.infoValid != 0, device.infoBlock);
    device.settingsLayout = found.layout;
    device.settingsVersion = found.version;
    device.brandBlock.fill(0);
    // Whatever part of the brand block arrives is judged by the brand check.
    m_hid.ReadBlock(kSelectorParam, device.infoValid ? kBrandBlockWithInfo : kBrandBlockFixed,
                    device.brandBlock.data());
    if (!CheckBrand()) {
        return Outcome::Refused(texts::kNotConnected, "the device's brand is not this build's");
    }
    return Outcome::Done();
}

bool CVeltroDlg::CheckBrand() {
    if (IsGenericBrand(settings::kBuildBrand)) return true;
    if (BrandBlockIsBlank(device.brandBlock)) {
        // A blank device takes this build's brand; it always goes to the fixed block, whichever
        // block it was read from.
        device.brandBlock = InitialBrandBlock(settings::kBuildBrand);
        m_hid.WriteFrameAndBlocks(kBrandBlockFixed, 1, 0, kSelectorParam, 0,
                                  device.brandBlock.data());
        return true;
    }
    return BrandAccepted(device.brandBlock, settings::kBuildBrand);
}

}  // namespace veltro
