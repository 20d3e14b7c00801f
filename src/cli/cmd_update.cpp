#include "cli/commands.h"
#include "cli/controller_session.h"

namespace veltro::cli {

int RunUpdate(CliContext& context) {
    auto& args = context.options.args;
    const bool online = TakeFlag(args, "--online");
    if ((online && !args.empty()) || (!online && args.size() != 1)) {
        return Fail(context, "usage: update FILE | update --online", kExitUsage);
    }
    ControllerSession session(context);
    if (!session.StartAndIdentify()) return kExitFailed;
    CVeltroDlg& dialog = session.Dialog();
    if (online) {
        session.WaitFor(Operation::VersionCheck);
    } else {
        session.View().fileToChoose = args.front();
        dialog.OpenFile();
    }
    dialog.OnUpdate();
    const auto outcome = session.WaitFor(Operation::Update);
    return outcome ? ExitWith(context, *outcome) : Fail(context, "not updated");
}

}  // namespace veltro::cli
