#pragma once

#include <functional>

#include "app/stop_requests.h"

namespace veltro::platform {

// Ctrl-C, Ctrl-Break and the console's closing (a logoff or shutdown too), heard through the
// console's control handler. The system calls the handler on a thread of its own, which posts
// the request to the host at once: no thread of ours waits for it. A closing console ends the
// program as soon as the handler returns, so for that one the handler waits, within the
// system's few seconds, until the program has let everything go (this object's end).
class ConsoleStopRequests final : public StopRequests {
  public:
    // Installs the handler; one at a time in a process.
    ConsoleStopRequests();
    // Removes the handler and lets a closing console end the program.
    ~ConsoleStopRequests() override;
    ConsoleStopRequests(const ConsoleStopRequests&) = delete;
    ConsoleStopRequests& operator=(const ConsoleStopRequests&) = delete;

    void Deliver(Host* host, std::function<void()> action) override;
    int Received() const override;
};

}  // namespace veltro::platform
