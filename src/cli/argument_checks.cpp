/*
 * Checks a command's arguments before anything runs: each check returns an empty string when they
 * fit, otherwise the usage message.
 */
#include <algorithm>

#include "cli/commands.h"

namespace veltro::cli {

std::string CheckNoArguments(const Arguments& args) {
    return args.empty() ? std::string() : "unexpected argument " + args.front();
}

std::string CheckUpdate(const Arguments& args) {
    const bool online = std::find(args.begin(), args.end(), "--online") != args.end();
    // With --online it must be the only argument; without it, exactly one word that does not begin
    // with "-".
    if (online ? args.size() == 1 : args.size() == 1 && !args.front().starts_with("-")) return {};
    return "update takes FILE or --online";
}

std::string CheckVup(const Arguments& args) {
    // pack needs at least its OUT; info takes exactly one FILE.
    if (!args.empty() && args.front() == "pack" && args.size() >= 2) return {};
    if (args.size() == 2 && args.front() == "info") return {};
    return "vup takes info FILE or pack OUT ...";
}

}  // namespace veltro::cli
