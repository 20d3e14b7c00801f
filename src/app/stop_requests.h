#pragma once

#include <functional>

namespace veltro {

class Host;

// The system's requests to stop the program (Ctrl-C, a logout, a kill, the terminal closed),
// which end what runs the way closing the window does: the operation is cancelled through its
// token, the device let go and the private folder removed. The platform hears them and hands each
// to the host that runs the program's loop, as a task.
class StopRequests {
  public:
    virtual ~StopRequests() = default;
    // From now on a request runs action as a task posted to host; with no host or no action it is
    // only noted. When a request came before, action is posted at once. After the next call
    // neither host nor action is used again, so both may then go.
    virtual void Deliver(Host* host, std::function<void()> action) = 0;
    // The signal number of the last request, or 0: also one that came while nothing ran.
    virtual int Received() const = 0;
};

}  // namespace veltro
