#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/texts.h"
#include "cli/commands.h"
#include "cli/controller_session.h"

namespace veltro::cli {

namespace {

int UpdateResult(CliContext& context, ControllerSession& session) {
    const auto messages = session.View().Messages();
    if (!messages.empty() && messages.back().text == texts::kUpdateDone) {
        if (context.options.json) {
            std::printf("%s\n", nlohmann::json{{"result", texts::kUpdateDone}}.dump().c_str());
        }
        return kExitDone;
    }
    if (session.View().Declined()) return kExitDeclined;
    if (messages.empty()) return Fail(context, "not updated");
    if (context.options.json) return Fail(context, messages.back().text);
    return kExitFailed;  // the window's message has been printed already
}

}  // namespace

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
        session.WaitForVersionCheck();
    } else {
        session.View().fileToChoose = args.front();
        dialog.OpenFile();
    }
    dialog.OnUpdate();
    session.WaitForWorker();
    return UpdateResult(context, session);
}

}  // namespace veltro::cli
