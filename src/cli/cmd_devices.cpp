#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/printable_text.h"
#include "device/hid_transport.h"

namespace veltro::cli {

namespace {

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

// Lists the devices without opening any: a device another program uses is listed all the same.
int RunDevices(CliContext& context) {
    const std::vector<HidInterfaceInfo> found = ListLinkInterfaces(context.session.Backend());
    if (context.options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const HidInterfaceInfo& info : found) {
            nlohmann::ordered_json entry;
            entry["path"] = info.path;
            entry["vendorId"] = Hex4(info.vendorId);
            entry["productId"] = Hex4(info.productId);
            // null where the backend cannot tell
            entry["interface"] = info.interfaceNumber < 0
                                     ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(info.interfaceNumber);
            entry["mayOpen"] = context.session.MayOpen(info.path);
            list.push_back(entry);
        }
        std::printf("%s\n", JsonLine(nlohmann::ordered_json{{"devices", list}}).c_str());
        return kExitDone;
    }
    // One line each, fields between tabs, for scripts as much as for eyes.
    for (const HidInterfaceInfo& info : found) {
        const std::string interface =
            info.interfaceNumber < 0 ? "-" : std::to_string(info.interfaceNumber);
        std::printf("%s\t%s:%s\tinterface %s\t%s\n", PrintableText(info.path).c_str(),
                    Hex4(info.vendorId).c_str(), Hex4(info.productId).c_str(), interface.c_str(),
                    context.session.MayOpen(info.path) ? "may open" : "no access");
    }
    if (found.empty()) std::fprintf(stderr, "No device (USB 0416:b500) is connected.\n");
    return kExitDone;
}

}  // namespace veltro::cli
