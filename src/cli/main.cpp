#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/interrupt_watch.h"
#include "cli/printable_text.h"

namespace veltro::cli {

namespace {

constexpr const char* kUsage =
    "usage: veltro-cli [--sim DIR | --replay FILE] [--record FILE]\n"
    "                  [--version-host ROW=HOST[:PORT]] [--yes|--no] [--json] [-v] COMMAND [ARGS]\n"
    "options:\n"
    "  --sim DIR          the simulated device whose state folder is DIR\n"
    "  --record FILE      write every report on the link to FILE (JSON lines)\n"
    "  --replay FILE      play a recorded capture back as the device; the program's reports\n"
    "                     must be the recorded ones\n"
    "commands:\n"
    "  probe                                   firmware version and capacity\n"
    "  dump --selector S --block B [--count N] read blocks and print them in hex\n"
    "  info                                    identify the device; caption and device record\n"
    "  config show                             the radar settings as the dialog shows them\n"
    "  config set KEY=VALUE...                 change them (bands by label, timezone, daystart,\n"
    "                                          dayend, frequency; on/off or a number)\n"
    "  update FILE                             write a local update file\n"
    "  update --online                         version check, package download, unpacking, "
    "writing\n"
    "  check                                   version check: network version and package URL\n"
    "  eject                                   eject the device's USB disk (udisks2)\n"
    "  vup info FILE                           describe an update file\n"
    "  vup pack OUT [--area0..4 F] [--model KEY=FILE[:RESERVED]]... [--brand TEXT]\n"
    "               [--basic-table] [--short]  build an update file\n";

const std::map<std::string, std::function<int(CliContext&)>>& Commands() {
    static const std::map<std::string, std::function<int(CliContext&)>> commands{
        {"probe", RunProbe},   {"dump", RunDump}, {"info", RunInfo},   {"config", RunConfig},
        {"update", RunUpdate}, {"vup", RunVup},   {"check", RunCheck}, {"eject", RunEject},
    };
    return commands;
}

}  // namespace

int Fail(const CliContext& context, const std::string& message, int status,
         const std::string& detail) {
    if (context.options.json) {
        nlohmann::ordered_json j{{"error", message}};
        if (!detail.empty()) j["detail"] = detail;
        std::printf("%s\n", JsonLine(j).c_str());
    } else if (detail.empty()) {
        std::fprintf(stderr, "%s\n", PrintableText(message, true).c_str());
    } else {
        std::fprintf(stderr, "%s (%s)\n", PrintableText(message, true).c_str(),
                     PrintableText(detail).c_str());
    }
    return status;
}

int FailWith(const CliContext& context, const Outcome& outcome) {
    return Fail(context, outcome.text.empty() ? std::string("failed") : outcome.text, kExitFailed,
                outcome.detail);
}

int ExitWith(const CliContext& context, const Outcome& outcome) {
    switch (outcome.kind) {
        case OutcomeKind::Done:
            if (context.options.json) {
                std::printf("%s\n", JsonLine(nlohmann::json{{"result", outcome.text}}).c_str());
            }
            return kExitDone;
        case OutcomeKind::Declined:
            if (context.options.json) {
                std::printf("%s\n", JsonLine(nlohmann::json{{"result", "declined"}}).c_str());
            }
            return kExitDeclined;
        default:
            return FailWith(context, outcome);
    }
}

}  // namespace veltro::cli

namespace {

int Run(int argc, char** argv) {
    using namespace veltro::cli;
    // The controller's timers and posted messages run on Qt's event loop.
    QCoreApplication app(argc, argv);
    const InterruptWatch interrupts;
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "veltro-cli: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    const auto command = Commands().find(options.command);
    if (command == Commands().end()) {
        std::fprintf(stderr, "veltro-cli: unknown command %s\n%s", options.command.c_str(), kUsage);
        return kExitUsage;
    }
    auto session = DeviceSession::Create(options, &error);
    if (!session) {
        std::fprintf(stderr, "veltro-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    CliContext context{options, *session};
    const int status = command->second(context);
    // The shell's convention for a program ended by a signal.
    if (interrupts.Signal() != 0) return 128 + interrupts.Signal();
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
