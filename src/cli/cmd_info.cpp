#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/device_record_json.h"
#include "cli/printable_text.h"

namespace veltro::cli {

namespace {

// What the record of an unfinished update that matched the device was kept under: its state
// folder, its serial number, or its model alone (which any device of that model would match).
nlohmann::ordered_json KeyKindJson(std::optional<DeviceKeyKind> kind) {
    if (!kind) return nullptr;
    switch (*kind) {
        case DeviceKeyKind::DeviceFolder:
            return "device-folder";
        case DeviceKeyKind::Serial:
            return "serial";
        case DeviceKeyKind::Model:
            break;
    }
    return "model";
}

}  // namespace

int RunInfo(CliContext& context) {
    ControllerSession session(context, ControllerSession::Network::Off);
    if (!session.StartAndIdentify()) return kExitFailed;
    nlohmann::ordered_json record = DeviceRecordJson(session.Core().Device());
    // The window carries on without a value it could not read; a script must not take the
    // stand-in for the device's own.
    std::vector<std::string> unread;
    std::string missing;
    for (const RecordPart part : session.Core().State().record.unreadParts) {
        unread.push_back(RecordPartText(part));
        missing += (missing.empty() ? "" : ", ") + unread.back();
        record[RecordPartField(part)] = nullptr;
    }
    const int status = unread.empty() ? kExitDone : kExitFailed;
    const bool unfinished = session.Core().State().dataState == DataState::Unfinished;
    if (context.options.json) {
        nlohmann::ordered_json out;
        out["caption"] = RenderWindow(session.Core().State()).caption;
        out["updateInterrupted"] = unfinished;
        out["interruptedRecordKey"] = KeyKindJson(session.Core().State().record.unfinishedMatch);
        out["device"] = record;
        if (!unread.empty()) {
            out["unread"] = unread;
            out["error"] = "the device record is incomplete";
            out["detail"] = "could not read: " + missing;
        }
        std::printf("%s\n", JsonLine(out).c_str());
        return status;
    }
    std::printf("%s\n", RenderWindow(session.Core().State()).caption.c_str());
    if (unfinished) {
        std::printf(
            "The last update of this device did not finish: its data are partly new. "
            "Run the update again.\n");
    }
    for (const auto& [key, value] : record.items()) {
        std::printf("  %-16s %s\n", key.c_str(),
                    value.is_string() ? value.get<std::string>().c_str() : JsonLine(value).c_str());
    }
    if (!unread.empty()) {
        std::fprintf(stderr, "The device record is incomplete: could not read %s.\n",
                     missing.c_str());
    }
    return status;
}

}  // namespace veltro::cli
