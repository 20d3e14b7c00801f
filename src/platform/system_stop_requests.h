#pragma once

#include <memory>
#include <string>

#include "app/stop_requests.h"

namespace veltro::platform {

// The system's requests to stop the command line, heard from now until the object goes: SIGINT,
// SIGTERM and SIGHUP on Linux; Ctrl-C, Ctrl-Break and the console's closing on Windows, each
// given as the C signal that stands for it (SIGINT, SIGBREAK, SIGTERM). One at a time in a
// process; made before anything that an early request should end.
std::unique_ptr<StopRequests> ListenToStopRequests();

// The name of a request as StopRequests::Received gives it; empty for none.
std::string StopRequestName(int request);

}  // namespace veltro::platform
