#pragma once

#include <functional>

#include "device/cancellation.h"

namespace veltro::cli {

// Runs a command's device work as a job of a device owner, as the window's controller does. The
// job holds the command's token, which SIGINT, SIGTERM and SIGHUP cancel: every device wait of
// the job ends then. Meanwhile this thread runs the event loop, idly, so that the signal watch
// is heard; every device wait inside the job is bounded, so the job is.
void RunDeviceJob(const std::function<void(const CancelToken&)>& job);

}  // namespace veltro::cli
