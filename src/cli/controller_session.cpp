/*
 * Drives the desktop Controller from a terminal command. The constructor wires the portable host,
 * the terminal view, a NoDiskSystem and the device owner into one Controller, and an outcome
 * listener appends each ended operation to a list. StartAndIdentify runs the host's loop until the
 * device leaves its starting stage, then asks for identification and loops again until an Identify
 * entry appears past the list's earlier end. WaitFor does the same for an operation that is
 * running. RunUntil routes a stop request into closing the controller and quitting the loop, only
 * for as long as the loop runs.
 */
#include "cli/controller_session.h"

#include <algorithm>

#include "platform/network_environment.h"
#include "texts/texts.h"

namespace veltro::cli {

ControllerSession::ControllerSession(CliContext& context, Network network)
    : context(context),
      view(context.options),
      disks(std::make_unique<NoDiskSystem>()),
      deviceOwner(context.session.Backend(), context.session.HidWaitMs()),
      controller(std::make_unique<Controller>(host, view, *disks, deviceOwner)) {
    // The destructor clears this client only after the controller has been destroyed.
    host.SetClient(controller.get());
    controller->SetUnfinishedUpdates(&unfinishedUpdates);
    controller->SetOutcomeListener(
        [this](Operation operation, const Outcome&) { ended.push_back(operation); });
    // With Off, the constructor returns here, before any version host, folder or network setting
    // is made.
    if (network == Network::Off) return;
    VersionHosts hosts;
    platform::ApplyVersionHostEnvironment(hosts);
    // Command-line entries are applied after the environment's, so for the same row the command
    // line wins.
    for (const auto& [row, address] : context.options.versionHosts) hosts.Override(row, address);
    privateFolder = platform::CreateOwnedTempDir();
    // Network is set only when the private folder could be made and an archiver host exists;
    // otherwise the controller is left without it.
    if (privateFolder && archivers) {
        controller->SetNetwork(privateFolder->Path(), archivers.get(), hosts,
                               platform::TransferBoundsFromEnvironment());
    }
}

void ControllerSession::RunUntil(const std::function<bool()>& done) {
    // When the condition already holds or the controller is closed, no stop action is registered
    // and the loop is not entered.
    if (done() || controller->IsClosed()) return;
    // As the window's closing does: cancel, wait boundedly, let the device go.
    context.stops.Deliver(&host, [this] {
        controller->Close();
        host.Quit();
    });
    host.RunUntil(done);
    // Once the loop has returned, no target and no action are registered for stop requests.
    context.stops.Deliver(nullptr, {});
}

std::optional<Outcome> ControllerSession::WaitFor(Operation operation) {
    bool running = false;
    switch (operation) {
        case Operation::Update:
            running = controller->IsUpdateRunning();
            break;
        case Operation::VersionCheck:
            running = controller->State().versionCheck.running;
            break;
        case Operation::Configure:
            running = controller->State().activity == Activity::Configuring;
            break;
        case Operation::Identify:
            // Identify has no running flag here, so it is not waited on; its last outcome is
            // returned as it stands.
            break;
    }
    if (running) {
        // Only entries added after this index count, so an earlier end of the same operation
        // cannot end the wait. For example, with ended = {Identify, Update} and a new update
        // running, from is 2, and the wait ends when a third entry, Update, is appended.
        const std::size_t from = ended.size();
        RunUntil([this, from, operation] {
            return std::find(ended.begin() + static_cast<std::ptrdiff_t>(from), ended.end(),
                             operation) != ended.end();
        });
    }
    return controller->LastOutcome(operation);
}

ControllerSession::~ControllerSession() {
    // The controller goes before the host's client is cleared; the remaining members then go in
    // reverse declaration order, so the device owner outlives the controller.
    controller.reset();
    host.SetClient(nullptr);
}

bool ControllerSession::StartAndIdentify() {
    controller->Start();
    // Waits until the device stage is no longer Starting, whether it ends connected or not.
    RunUntil([this] { return controller->State().device != DeviceStage::Starting; });
    // Closed by a signal: the command was cancelled, which is said once it has ended.
    if (controller->IsClosed()) return false;
    if (!controller->IsConnected()) {
        Fail(context, context.session.NoDeviceText(), kExitFailed, "");
        return false;
    }
    const std::size_t from = ended.size();
    controller->Identify();
    RunUntil([this, from] {
        return std::find(ended.begin() + static_cast<std::ptrdiff_t>(from), ended.end(),
                         Operation::Identify) != ended.end();
    });
    // A stop during identification closes the controller; nothing is printed here, because the
    // cancellation is reported once the command ends.
    if (controller->IsClosed()) return false;
    if (!controller->IsConnected()) {
        const auto outcome = controller->LastOutcome(Operation::Identify);
        // Without a recorded Identify outcome, the not-connected text is reported as the failure.
        FailWith(context, outcome ? *outcome : Outcome::Failed(texts::kNotConnected));
        return false;
    }
    return true;
}

}  // namespace veltro::cli
