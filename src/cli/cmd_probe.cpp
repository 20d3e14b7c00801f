#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/printable_text.h"
#include "device/hid_cmd.h"

namespace veltro::cli {

int RunProbe(CliContext& context) {
    CHidCmd hid(context.session.Backend());
    if (!hid.FindAndOpen(nullptr)) {
        return Fail(context, context.session.NoDeviceText(), kExitFailed, "");
    }
    const std::int32_t version = hid.GetVersion();
    if (IsQueryFailure(version)) {
        return Fail(context, "The device did not answer the version query.");
    }
    const auto firmware = static_cast<std::uint32_t>(version);
    std::int64_t capacity = kDefaultCapacity;
    if (firmware >= kFirmwareCapacity) {
        const std::int32_t answer = hid.GetCapacity();
        if (IsQueryFailure(answer)) {
            return Fail(context, "The device did not answer the capacity query.");
        }
        capacity = static_cast<std::uint32_t>(answer);
    }
    if (context.options.json) {
        std::printf("%s\n",
                    JsonLine(nlohmann::json{{"firmwareVersion", firmware}, {"capacity", capacity}})
                        .c_str());
    } else {
        std::printf("firmware version: %u\ncapacity: %lld\n", firmware,
                    static_cast<long long>(capacity));
    }
    return kExitDone;
}

}  // namespace veltro::cli
