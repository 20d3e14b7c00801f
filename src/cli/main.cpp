#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/printable_text.h"
#include "cli/usage.h"
#include "platform/system_stop_requests.h"
#include "platform/terminal.h"

namespace veltro::cli {

namespace {

struct Command {
    int (*run)(CliContext&);
    std::string (*check)(const Arguments&);
    bool opensDevice = true;  // needs to know which device, when several are plugged
};

const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands{
        {"probe", {RunProbe, CheckNoArguments}},
        {"dump", {RunDump, CheckDump}},
        {"info", {RunInfo, CheckNoArguments}},
        {"config", {RunConfig, CheckConfig}},
        {"update", {RunUpdate, CheckUpdate}},
        {"vup", {RunVup, CheckVup, false}},
        {"check", {RunCheck, CheckNoArguments}},
        {"eject", {RunEject, CheckNoArguments, false}},
        {"devices", {RunDevices, CheckNoArguments, false}},
    };
    return commands;
}

// The usage asked for, on stdout; help for a command that does not exist is wrong usage.
int PrintHelp(const CliOptions& options) {
    const std::string usage = options.command.empty() ? Usage() : CommandUsage(options.command);
    if (usage.empty()) {
        return PrintFailure(options.json, "unknown command " + options.command, kExitUsage,
                            "commands: probe dump info config update check eject vup devices help");
    }
    // --json promises one document on every run; the help is no exception.
    if (options.json) {
        std::printf("%s\n", JsonLine(nlohmann::json{{"usage", usage}}).c_str());
    } else {
        std::fputs(usage.c_str(), stdout);
    }
    return kExitDone;
}

// Wrong usage: the problem, and where to read how it is done.
int UsageError(const CliOptions& options, const std::string& problem) {
    const std::string usage = CommandUsage(options.command);
    const std::string synopsis = usage.substr(0, usage.find('\n') + 1);
    if (options.json) {
        return PrintFailure(true, problem, kExitUsage, synopsis.empty() ? "usage" : synopsis);
    }
    std::fprintf(stderr, "veltro-cli: %s\n%sTry 'veltro-cli --help'.\n", problem.c_str(),
                 synopsis.c_str());
    return kExitUsage;
}

}  // namespace

}  // namespace veltro::cli

namespace {

int Run(int argc, char** argv) {
    using namespace veltro::cli;
    // Before anything that an early request should end, so that such a request is not lost.
    const auto stops = veltro::platform::ListenToStopRequests();
    const veltro::platform::Utf8Terminal utf8;
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) return UsageError(options, error);
    if (options.help) return PrintHelp(options);
    if (options.version) return PrintVersion(options);
    const auto command = Commands().find(options.command);
    if (command == Commands().end()) {
        return UsageError(options, "unknown command " + options.command);
    }
    if (const std::string problem = command->second.check(options.args); !problem.empty()) {
        return UsageError(options, problem);
    }
    auto session = DeviceSession::Create(options, &error);
    if (!session) return PrintFailure(options.json, "cannot use the device", kExitFailed, error);
    if (command->second.opensDevice) {
        if (const std::string problem = session->DeviceChoiceProblem(); !problem.empty()) {
            return UsageError(options, problem);
        }
    }
    CliContext context{options, *session, *stops};
    const int status = command->second.run(context);
    const int signal = stops->Received();
    // A command that had not finished when the signal came was cancelled by it, whatever it
    // made of its cut-short waits.
    if (status == kExitCancelled || (signal != 0 && status != kExitDone)) {
        PrintFailure(options.json, "cancelled", kExitCancelled,
                     veltro::platform::StopRequestName(signal));
    }
    // The shell's convention for a program ended by a signal.
    if (signal != 0) return 128 + signal;
    // The window's texts only say that the device failed; the replay knows where and why.
    if (const std::string divergence = session->ReplayDivergence(); !divergence.empty()) {
        std::fprintf(stderr, "veltro-cli: %s\n", divergence.c_str());
        return kExitFailed;
    }
    return status;
}

}  // namespace

// Nothing may leave main as an exception: unwinding here still removes the private folder.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veltro-cli: internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "veltro-cli: internal error\n");
    }
    return veltro::cli::kExitFailed;
}
