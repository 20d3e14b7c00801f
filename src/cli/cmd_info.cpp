#include <cstdio>

#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/device_record_json.h"

namespace veltro::cli {

int RunInfo(CliContext& context) {
    if (!context.options.args.empty()) return Fail(context, "info takes no arguments", kExitUsage);
    ControllerSession session(context);
    if (!session.StartAndIdentify()) return kExitFailed;
    nlohmann::ordered_json record = DeviceRecordJson(session.Dialog().Device());
    if (context.options.json) {
        nlohmann::ordered_json out;
        out["caption"] = session.View().Caption();
        out["device"] = record;
        std::printf("%s\n", out.dump().c_str());
        return kExitDone;
    }
    for (const auto& [key, value] : record.items()) {
        std::printf("  %-16s %s\n", key.c_str(),
                    value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
    }
    return kExitDone;
}

}  // namespace veltro::cli
