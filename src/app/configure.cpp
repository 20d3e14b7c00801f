#include "identity/configure.h"

#include "app/texts.h"
#include "app/veltro_dlg.h"
#include "identity/config_form.h"
#include "identity/device_identity.h"

namespace veltro {

void CVeltroDlg::Configure() {
    const std::string refusal = ConfigureRefusal(m_hid.connected != 0, device);
    if (!refusal.empty()) {
        view.ShowMessage(refusal, "", MessageIcon::Error);
        return;
    }
    Block working = device.settingsBlock;
    if (NeedsRadarConfirmation(device, working) &&
        !view.AskYesNo(texts::kRadarNotConnectedQuestion, texts::kAppTitle)) {
        return;
    }
    ConfigInputs inputs;
    inputs.captionPrefix = texts::kConfigCaptionPrefix;
    inputs.firmwareVersion = device.firmwareVersion;
    inputs.settingsLayout = device.settingsLayout;
    inputs.brandBlock = &device.brandBlock;
    inputs.versionRecord =
        device.infoValid ? device.infoBlock.data() + info::kVersionRecord : nullptr;
    inputs.record = &working;
    ConfigForm form(inputs);
    if (!view.RunConfigDialog(form) || !m_hid.connected) return;

    SealSettings(working, device.settingsLayout);
    writePhase = kWritePhaseIdle;
    // The record is taken as the device's only once the device has it; a failed write leaves
    // the window's copy as the device still holds it.
    if (!WriteSettingsRecord(m_hid, working)) {
        view.ShowMessage(texts::kConfigureFailed, "", MessageIcon::Error);
        return;
    }
    device.settingsBlock = working;
    view.ShowMessage(texts::kConfigureDone, texts::kAppTitle, MessageIcon::Information);
}

}  // namespace veltro
