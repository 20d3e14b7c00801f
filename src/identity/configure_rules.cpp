/*
 * Decides whether the settings dialog may open, whether a long record needs the user's
 * confirmation first, and sends a sealed settings record to the device, closing with a finish
 * command.
 */
#include "identity/configure_rules.h"

#include "build_settings.h"
#include "identity/device_identity.h"
#include "texts/texts.h"

namespace veltro {

// The checks run in a fixed order: no connection wins over everything, then a layout of 0 or -1
// (no record found), then a record version newer than this tool's.
std::string ConfigureRefusal(bool connected, const DeviceInfo& device) {
    if (!connected) return texts::kNotConnected;
    if (device.settingsLayout <= 0) return texts::kNeedInitialisation;
    if (device.settingsVersion > static_cast<std::int32_t>(settings::kToolVersion)) {
        return texts::kNeedNewerTool;
    }
    return {};
}

bool NeedsRadarConfirmation(const DeviceInfo& device, const Block& record) {
    if (device.settingsLayout < kLayoutLong) return false;
    // The view is built over a copy because the record is const here.
    Block copy = record;
    return SettingsView(copy, device.settingsLayout).RadarStatus() < 0;
}

bool WriteSettingsRecord(DeviceLink& hid, const Block& record, std::string* cause) {
    const bool written =
        hid.WriteFrameAndBlocks(kSettingsBlockNumber, 1, 0, kSelectorParam, 0, record.data()) ==
        static_cast<std::int32_t>(kBlockSize);
    // The finish goes out either way, so the write's cause is taken before it.
    const std::string writeCause = written ? "" : DescribeLinkFault(hid.LastFault());
    const bool finished = hid.Finish() == 1;
    // After a successful write, the cause describes whatever fault the finish left on the link.
    if (cause) *cause = !written ? writeCause : DescribeLinkFault(hid.LastFault());
    return written && finished;
}

}  // namespace veltro
