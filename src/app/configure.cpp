#include "app/controller.h"
#include "identity/config_form.h"
#include "identity/configure_rules.h"
#include "identity/device_identity.h"
#include "texts/texts.h"
#include "update/memory_layout.h"

namespace veltro {

void Controller::Configure() {
    // The button is off while an update runs; the device belongs to the update until it ends.
    if (IsUpdateRunning() || state.activity == Activity::Configuring) return;
    const DeviceInfo& device = Device();
    const std::string refusal = ConfigureRefusal(IsConnected(), device);
    if (!refusal.empty()) {
        view.ShowMessage(refusal, "", MessageIcon::Error);
        return Report(Operation::Configure, Outcome::Refused(refusal));
    }
    operation = CancelSource();
    const CancelToken cancel = operation.get_token();
    Block working = device.settingsBlock;
    if (NeedsRadarConfirmation(device, working) &&
        !view.AskYesNo(texts::kRadarNotConnectedQuestion, texts::kAppTitle)) {
        return Report(Operation::Configure, Outcome::Declined());
    }
    ConfigForm form(ConfigInputsFor(device, &working));
    Change(change::ConfigureStarted);
    if (!view.RunConfigDialog(form)) {
        Change(change::ConfigureEnded);
        return Report(Operation::Configure, Outcome::Declined());
    }
    // The window may have closed, or the device gone, while the dialog was open.
    if (cancel.stop_requested()) return Report(Operation::Configure, Outcome::Cancelled());
    if (!IsConnected()) {
        Change(change::ConfigureEnded);
        return Report(Operation::Configure,
                      Outcome::Failed("", "the device was unplugged while the dialog was open"));
    }

    SealSettings(working, device.settingsLayout);
    // The record is taken as the device's only once the device has it; a failed write leaves
    // the window's copy as the device still holds it.
    DeviceJob(cancel, [this, working](DeviceLink& deviceLink) {
        counters.writePhase = kPhaseIdle;
        std::string cause;
        const bool ok = WriteSettingsRecord(deviceLink, working, &cause);
        OnWindowThread([this, working, ok, cause] { SettingsWritten(working, ok, cause); });
    });
}

void Controller::SettingsWritten(const Block& written, bool ok, const std::string& cause) {
    Change(change::ConfigureEnded);
    if (closed) return Report(Operation::Configure, Outcome::Cancelled());
    if (!ok) {
        view.ShowMessage(texts::kConfigureFailed, "", MessageIcon::Error);
        return Report(Operation::Configure,
                      Outcome::Failed(texts::kConfigureFailed, "settings record: " + cause));
    }
    Change(change::SettingsWritten, written);
    view.ShowMessage(texts::kConfigureDone, texts::kAppTitle, MessageIcon::Information);
    Report(Operation::Configure, Outcome::Done(texts::kConfigureDone));
}

}  // namespace veltro
