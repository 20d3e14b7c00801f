#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/controller_session.h"

namespace veltro::cli {

int RunCheck(CliContext& context) {
    if (!context.options.args.empty()) return Fail(context, "check takes no arguments", kExitUsage);
    ControllerSession session(context);
    if (!session.StartAndIdentify()) return kExitFailed;
    session.WaitForVersionCheck();
    const CVeltroDlg& dialog = session.Dialog();
    if (dialog.versionUrl.empty()) {
        return Fail(context, "This device's brand has no version file.");
    }
    if (dialog.netVersion < 0 || dialog.packageUrl.empty()) {
        return Fail(context, session.View().ControlText(kIdStatusLine));
    }
    if (context.options.json) {
        nlohmann::ordered_json j;
        j["versionUrl"] = dialog.versionUrl;
        j["netVersion"] = dialog.netVersion;
        j["packageUrl"] = dialog.packageUrl;
        j["dataVersion"] = dialog.device.dataVersion;
        std::printf("%s\n", j.dump().c_str());
    } else {
        std::printf("network version: %d\npackage: %s\n", dialog.netVersion,
                    dialog.packageUrl.c_str());
    }
    return kExitDone;
}

}  // namespace veltro::cli
