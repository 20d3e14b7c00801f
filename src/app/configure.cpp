#include "app/veltro_dlg.h"
#include "identity/config_form.h"
#include "identity/configure_rules.h"
#include "identity/device_identity.h"
#include "texts/texts.h"
#include "update/memory_layout.h"

namespace veltro {

void CVeltroDlg::Configure() {
    // The button is off while an update runs; the device belongs to the update until it ends.
    if (IsUpdateRunning()) return;
    const std::string refusal = ConfigureRefusal(m_hid.connected != 0, device);
    if (!refusal.empty()) {
        view.ShowMessage(refusal, "", MessageIcon::Error);
        return Report(Operation::Configure, Outcome::Refused(refusal));
    }
    operation = CancelSource();
    const CancelToken cancel = operation.get_token();
    m_hid.cancel = cancel;
    Block working = device.settingsBlock;
    if (NeedsRadarConfirmation(device, working) &&
        !view.AskYesNo(texts::kRadarNotConnectedQuestion, texts::kAppTitle)) {
        return Report(Operation::Configure, Outcome::Declined());
    }
    ConfigForm form(ConfigInputsFor(device, &working));
    Change(change::ConfigureStarted);
    const bool accepted = view.RunConfigDialog(form);
    Change(change::ConfigureEnded);
    if (!accepted) return Report(Operation::Configure, Outcome::Declined());
    // The window may have closed, or the device gone, while the dialog was open.
    if (cancel.stop_requested()) return Report(Operation::Configure, Outcome::Cancelled());
    if (!m_hid.connected) {
        return Report(Operation::Configure,
                      Outcome::Failed("", "the device was unplugged while the dialog was open"));
    }

    SealSettings(working, device.settingsLayout);
    counters.writePhase = kPhaseIdle;
    // The record is taken as the device's only once the device has it; a failed write leaves
    // the window's copy as the device still holds it.
    std::string cause;
    if (!WriteSettingsRecord(m_hid, working, &cause)) {
        view.ShowMessage(texts::kConfigureFailed, "", MessageIcon::Error);
        return Report(Operation::Configure,
                      Outcome::Failed(texts::kConfigureFailed, "settings record: " + cause));
    }
    device.settingsBlock = working;
    view.ShowMessage(texts::kConfigureDone, texts::kAppTitle, MessageIcon::Information);
    Report(Operation::Configure, Outcome::Done(texts::kConfigureDone));
}

}  // namespace veltro
