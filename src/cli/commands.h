#pragma once

#include <string>
#include <vector>

#include "app/outcome.h"
#include "app/stop_requests.h"
#include "cli/cli_options.h"
#include "cli/device_session.h"
#include "platform/system_backends.h"

namespace veltro::cli {

struct CliContext {
    CliOptions& options;
    DeviceSession& session;
    StopRequests& stops;  // Ctrl-C, SIGTERM and SIGHUP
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
int RunDevices(CliContext& context);
// --version: the program's version and build brand, with -v the libraries it runs with.
int PrintVersion(const CliOptions& options);

// What is wrong with a command's arguments, found before any device is opened; empty when
// nothing is.
using Arguments = std::vector<std::string>;
std::string CheckNoArguments(const Arguments& args);
std::string CheckDump(const Arguments& args);
std::string CheckConfig(const Arguments& args);
std::string CheckUpdate(const Arguments& args);
std::string CheckVup(const Arguments& args);

// Prints a refusal or failure: as {"error": ..., "detail": ...} with --json, else on stderr
// with the detail in brackets after the message.
int PrintFailure(bool json, const std::string& message, int status, const std::string& detail);
int Fail(const CliContext& context, const std::string& message, int status = kExitFailed,
         const std::string& detail = {});
// Prints how an operation ended (a failure as Fail does) and gives its exit status.
int FailWith(const CliContext& context, const Outcome& outcome);
int ExitWith(const CliContext& context, const Outcome& outcome);
// Whether this build has the system service the command needs; when it has not, the reason is
// printed as a failure.
bool HasService(const CliContext& context, platform::SystemService service);

}  // namespace veltro::cli
