#pragma once

#include <functional>

#include "app/stop_requests.h"
#include "cli/device_session.h"
#include "device/device_link.h"

namespace veltro::cli {

// Runs a command's device work as a job of a device owner of the session's device, as the
// window's controller does. The job's token is the command's, which a stop request (SIGINT,
// SIGTERM, SIGHUP) cancels: every device wait of the job ends then. Meanwhile this thread runs
// the host's loop, idly, so that the request is heard; every device wait inside the job is
// bounded, so the job is. The device is closed when the call returns.
void RunDeviceJob(DeviceSession& session, StopRequests& stops,
                  const std::function<void(DeviceLink& link)>& job);

}  // namespace veltro::cli
