#include "cli/device_job.h"

#include "app/device_owner.h"
#include "app/portable_host.h"

namespace veltro::cli {

void RunDeviceJob(DeviceSession& session, StopRequests& stops,
                  const std::function<void(DeviceLink& link)>& job) {
    CancelSource cancel;
    // Made after the source: a request still queued when the job has ended goes with the host.
    PortableHost host;
    // A request that came before the job started cancels it as soon as the loop runs.
    stops.Deliver(&host, [&cancel] { cancel.request_stop(); });
    bool ended = false;
    {
        DeviceOwner owner(session.Backend(), session.HidWaitMs());
        owner.Submit(cancel.get_token(), [&](DeviceLink& link) {
            job(link);
            host.PostTask([&ended] { ended = true; });
        });
        host.RunUntil([&ended] { return ended; });
    }
    stops.Deliver(nullptr, {});
}

}  // namespace veltro::cli
