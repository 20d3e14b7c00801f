#include <string>

#include "app/file_exists.h"
#include "app/texts.h"
#include "app/veltro_dlg.h"
#include "device/byte_order.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"

namespace veltro {

void CVeltroDlg::GiveUpIdentification() {
    m_hid.Close();
    RefreshConnectionState();
}

void CVeltroDlg::Identify() {
    constexpr auto kFull = static_cast<std::int32_t>(kBlockSize);
    host.StopTimer(kTimerIdentify);
    device.settingsLayout = 0;
    device.firmwareVersion = static_cast<std::uint32_t>(m_hid.GetVersion());
    device.capacity = device.firmwareVersion >= kFirmwareCapacity
                          ? static_cast<std::uint32_t>(m_hid.GetCapacity())
                          : kDefaultCapacity;
    device.infoValid = 0;
    if (m_hid.ReadBlock(kSelectorParam, kInfoBlockNumber, device.infoBlock.data()) != kFull) {
        return GiveUpIdentification();
    }
    device.infoValid = IsInfoBlockValid(device.infoBlock) ? 1 : 0;
    device.settingsBlock.fill(0);
    if (m_hid.ReadBlock(kSelectorParam, kSettingsBlockNumber, device.settingsBlock.data()) !=
        kFull) {
        return GiveUpIdentification();
    }
    const SettingsClass found =
        ClassifySettings(device.settingsBlock, device.infoValid != 0, device.infoBlock);
    device.settingsLayout = found.layout;
    device.settingsVersion = found.version;
    device.brandBlock.fill(0);
    // Whatever part of the brand block arrives is judged by the brand check.
    m_hid.ReadBlock(kSelectorParam, device.infoValid ? kBrandBlockWithInfo : kBrandBlockFixed,
                    device.brandBlock.data());
    if (!CheckBrand()) return GiveUpIdentification();

    std::string dateText;
    if (const auto address = Area3Address(device)) {
        Block stamp{};
        if (m_hid.ReadBlock(kSelectorData, *address / kBlockSize, stamp.data()) == kFull) {
            dateText = StampDateText(GetU32LE(stamp.data()));
        }
    }
    device.dataVersion = dateText.empty() ? 0 : std::stoi(dateText);
    view.SetCaption(std::string(texts::kAppTitle) + texts::kConnected + texts::kCurrentVersion +
                    dateText);

    const std::string status = view.ControlText(kIdStatusLine);
    if ((!status.empty() && FileExists(status)) || netVersion > 0 || !packageUrl.empty()) {
        view.EnableControl(kIdUpdate, true);
    }
    view.EnableControl(kIdConfigure, true);
    if (!localFile.empty()) {
        view.EnableControl(kIdOpen, true);
        return;
    }
    StartVersionCheck();
}

bool CVeltroDlg::CheckBrand() {
    if (IsGenericBrand(settings::kBuildBrand)) return true;
    if (BrandBlockIsBlank(device.brandBlock)) {
        // A blank device takes this build's brand; it always goes to the fixed block, whichever
        // block it was read from.
        device.brandBlock = InitialBrandBlock(settings::kBuildBrand);
        if (m_hid.SendCommand(CMD_WRITE, kBrandBlockFixed, 1, 0, kSelectorParam, 0)) {
            m_hid.WriteBlocks(1, device.brandBlock.data());
        }
        return true;
    }
    return BrandAccepted(device.brandBlock, settings::kBuildBrand);
}

}  // namespace veltro
