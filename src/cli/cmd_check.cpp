#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/printable_text.h"

namespace veltro::cli {

namespace {

std::string WithoutLineEnd(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    return text;
}

}  // namespace

int RunCheck(CliContext& context) {
    if (!HasService(context, platform::SystemService::Network)) return kExitFailed;
    ControllerSession session(context, ControllerSession::Network::On);
    if (!session.StartAndIdentify()) return kExitFailed;
    const auto outcome = session.WaitFor(Operation::VersionCheck);
    const Controller& controller = session.Core();
    const VersionCheckState& check = controller.State().versionCheck;
    if (check.versionUrl.empty()) {
        return Fail(context, "This device's brand has no version file.");
    }
    if (!outcome) return Fail(context, "no version check ran");
    if (!outcome->Succeeded()) return FailWith(context, *outcome);
    // The package is what an update would fetch, whatever the version says: a number that is
    // no version (0, negative) only spares the question before the update.
    if (check.packageUrl.empty()) return Fail(context, "the version file names no package");
    if (context.options.json) {
        nlohmann::ordered_json j;
        j["versionUrl"] = check.versionUrl;
        j["netVersion"] = check.netVersion;
        j["packageUrl"] = check.packageUrl;
        j["dataVersion"] = controller.Device().dataVersion;
        std::printf("%s\n", JsonLine(j).c_str());
    } else {
        // The check's answer in the window's words; the version file's own line end, which the
        // window keeps, would only show here as an escape.
        std::printf("%s\n", PrintableText(WithoutLineEnd(outcome->text)).c_str());
        const std::int32_t version = check.netVersion;
        std::printf("network version: %s\npackage: %s\n",
                    version > 0 ? std::to_string(version).c_str() : "none",
                    PrintableText(check.packageUrl).c_str());
    }
    return kExitDone;
}

}  // namespace veltro::cli
