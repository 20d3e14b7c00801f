#pragma once

#include <string>

#include "cli/cli_options.h"
#include "cli/device_session.h"

namespace veltro::cli {

struct CliContext {
    CliOptions& options;
    DeviceSession& session;
};

int RunProbe(CliContext& context);
int RunDump(CliContext& context);
int RunInfo(CliContext& context);
int RunConfig(CliContext& context);
int RunUpdate(CliContext& context);
int RunVup(CliContext& context);
int RunCheck(CliContext& context);
int RunVupInfo(CliContext& context, const std::string& path);
int RunEject(CliContext& context);

// Prints a refusal or failure: as {"error": ...} with --json, else on stderr.
int Fail(const CliContext& context, const std::string& message, int status = kExitFailed);

}  // namespace veltro::cli
