/*
 * Runs a device update from the command line, from a file argument or, with --online, after a
 * network version check.
 */
#include "cli/commands.h"
#include "cli/controller_session.h"

namespace veltro::cli {

int RunUpdate(CliContext& context) {
    auto& args = context.options.args;
    const bool online = TakeFlag(args, "--online");
    if (online && !HasService(context, platform::SystemService::Network)) return kExitFailed;
    ControllerSession session(
        context, online ? ControllerSession::Network::On : ControllerSession::Network::Off);
    if (!session.StartAndIdentify()) return kExitFailed;
    Controller& controller = session.Core();
    // Online, the version check must finish before the update starts; offline, the file is chosen
    // first.
    if (online) {
        session.WaitFor(Operation::VersionCheck);
    } else {
        controller.ChooseFile(args.front());
    }
    controller.StartUpdate();
    const auto outcome = session.WaitFor(Operation::Update);
    // No outcome gives a plain failure.
    return outcome ? ExitWith(context, *outcome) : Fail(context, "not updated");
}

}  // namespace veltro::cli
