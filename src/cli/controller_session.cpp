#include "cli/controller_session.h"

#include <QEventLoop>

#include "platform/linux/network_environment.h"
#include "platform/linux/stale_folders.h"
#include "platform/qt/signal_watch.h"
#include "texts/texts.h"

namespace veltro::cli {

ControllerSession::ControllerSession(CliContext& context, Network network)
    : context(context),
      view(context.options),
      disks(std::make_unique<NoDiskSystem>()),
      dialog(std::make_unique<CVeltroDlg>(context.session.Backend(), host, view, *disks)) {
    host.SetClient(dialog.get());
    if (network == Network::Off) return;
    VersionHosts hosts;
    platform::ApplyVersionHostEnvironment(hosts);
    for (const auto& [row, address] : context.options.versionHosts) hosts.Override(row, address);
    privateFolder = platform::CreateOwnedTempDir();
    if (privateFolder) {
        dialog->SetNetwork(privateFolder->Path(), &archivers, hosts,
                           platform::TransferBoundsFromEnvironment());
    }
}

std::optional<Outcome> ControllerSession::WaitFor(Operation operation) {
    const bool running = operation == Operation::Update         ? dialog->IsUpdateRunning()
                         : operation == Operation::VersionCheck ? dialog->IsVersionCheckRunning()
                                                                : false;
    if (running) {
        // The outcome is reported on this thread, so it cannot slip in before exec() starts.
        QEventLoop loop;
        dialog->SetOutcomeListener([&loop, operation](Operation ended, const Outcome&) {
            if (ended == operation) loop.quit();
        });
        platform::SignalWatch* interrupts = platform::SignalWatch::Current();
        if (interrupts) {
            // As the window's closing does: cancel, wait boundedly, let the device go.
            interrupts->OnSignal([this, &loop] {
                dialog->Close();
                loop.quit();
            });
        }
        if (!dialog->IsClosed()) loop.exec();
        if (interrupts) interrupts->OnSignal({});
        dialog->SetOutcomeListener({});
    }
    return dialog->LastOutcome(operation);
}

ControllerSession::~ControllerSession() {
    dialog.reset();
    host.SetClient(nullptr);
}

bool ControllerSession::StartAndIdentify() {
    dialog->OnInitDialog();
    if (!dialog->IsConnected()) {
        Fail(context, context.session.NoDeviceText(), kExitFailed, "");
        return false;
    }
    dialog->Identify();
    if (!dialog->IsConnected()) {
        const auto outcome = dialog->LastOutcome(Operation::Identify);
        FailWith(context, outcome ? *outcome : Outcome::Failed(texts::kNotConnected));
        return false;
    }
    return true;
}

}  // namespace veltro::cli
