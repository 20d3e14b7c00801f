#include "cli/controller_session.h"

#include <algorithm>

#include "platform/network_environment.h"
#include "texts/texts.h"

namespace veltro::cli {

ControllerSession::ControllerSession(CliContext& context, Network network)
    : context(context),
      view(context.options),
      disks(std::make_unique<NoDiskSystem>()),
      dialog(std::make_unique<Controller>(context.session.Backend(), host, view, *disks,
                                          deviceOwner)) {
    host.SetClient(dialog.get());
    dialog->SetDeviceWaitMs(context.session.HidWaitMs());
    dialog->SetUnfinishedUpdates(&unfinishedUpdates);
    dialog->SetOutcomeListener(
        [this](Operation operation, const Outcome&) { ended.push_back(operation); });
    if (network == Network::Off) return;
    VersionHosts hosts;
    platform::ApplyVersionHostEnvironment(hosts);
    for (const auto& [row, address] : context.options.versionHosts) hosts.Override(row, address);
    privateFolder = platform::CreateOwnedTempDir();
    if (privateFolder && archivers) {
        dialog->SetNetwork(privateFolder->Path(), archivers.get(), hosts,
                           platform::TransferBoundsFromEnvironment());
    }
}

void ControllerSession::RunUntil(const std::function<bool()>& done) {
    if (done() || dialog->IsClosed()) return;
    // As the window's closing does: cancel, wait boundedly, let the device go.
    context.stops.Deliver(&host, [this] {
        dialog->Close();
        host.Quit();
    });
    host.RunUntil(done);
    context.stops.Deliver(nullptr, {});
}

std::optional<Outcome> ControllerSession::WaitFor(Operation operation) {
    bool running = false;
    switch (operation) {
        case Operation::Update:
            running = dialog->IsUpdateRunning();
            break;
        case Operation::VersionCheck:
            running = dialog->State().versionCheck.running;
            break;
        case Operation::Configure:
            running = dialog->State().activity == Activity::Configuring;
            break;
        case Operation::Identify:
            break;
    }
    if (running) {
        const std::size_t from = ended.size();
        RunUntil([this, from, operation] {
            return std::find(ended.begin() + static_cast<std::ptrdiff_t>(from), ended.end(),
                             operation) != ended.end();
        });
    }
    return dialog->LastOutcome(operation);
}

ControllerSession::~ControllerSession() {
    dialog.reset();
    host.SetClient(nullptr);
}

bool ControllerSession::StartAndIdentify() {
    dialog->Start();
    RunUntil([this] { return dialog->State().device != DeviceStage::Starting; });
    // Closed by a signal: the command was cancelled, which is said once it has ended.
    if (dialog->IsClosed()) return false;
    if (!dialog->IsConnected()) {
        Fail(context, context.session.NoDeviceText(), kExitFailed, "");
        return false;
    }
    const std::size_t from = ended.size();
    dialog->Identify();
    RunUntil([this, from] {
        return std::find(ended.begin() + static_cast<std::ptrdiff_t>(from), ended.end(),
                         Operation::Identify) != ended.end();
    });
    if (dialog->IsClosed()) return false;
    if (!dialog->IsConnected()) {
        const auto outcome = dialog->LastOutcome(Operation::Identify);
        FailWith(context, outcome ? *outcome : Outcome::Failed(texts::kNotConnected));
        return false;
    }
    return true;
}

}  // namespace veltro::cli
