#pragma once

#include <functional>

#include "app/stop_requests.h"
#include "device/cancellation.h"

namespace veltro::cli {

// Runs a command's device work as a job of a device owner, as the window's controller does. The
// job holds the command's token, which a stop request (SIGINT, SIGTERM, SIGHUP) cancels: every
// device wait of the job ends then. Meanwhile this thread runs the host's loop, idly, so that
// the request is heard; every device wait inside the job is bounded, so the job is.
void RunDeviceJob(StopRequests& stops, const std::function<void(const CancelToken&)>& job);

}  // namespace veltro::cli
