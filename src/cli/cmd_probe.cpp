#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/probe.h"
#include "app/replug_advice.h"
#include "cli/commands.h"
#include "cli/device_job.h"
#include "cli/printable_text.h"

namespace veltro::cli {

int RunProbe(CliContext& context) {
    DeviceLink hid(context.session.Backend(), context.session.HidWaitMs());
    bool opened = false;
    ProbeResult probe;
    RunDeviceJob(context.stops, [&](const CancelToken& cancel) {
        hid.cancel = cancel;
        opened = hid.FindAndOpen();
        if (opened) probe = Probe(hid);
    });
    if (!opened) return Fail(context, context.session.NoDeviceText(), kExitFailed, "");
    // The device was not asked to the end: it did not fail to answer.
    if (probe.failed != ProbeResult::Failed::None && probe.fault.kind == LinkFaultKind::Cancelled) {
        return kExitCancelled;
    }
    switch (probe.failed) {
        case ProbeResult::Failed::Version:
            // The first command of the connection: a device that is there but silent may still
            // be inside a transfer that an earlier program left half done.
            return Fail(context, "The device did not answer the version query.", kExitFailed,
                        probe.fault.io.kind == HidIoErrorKind::Disconnected
                            ? DescribeLinkFault(probe.fault)
                            : DescribeLinkFault(probe.fault) + "; " + kReplugAdvice);
        case ProbeResult::Failed::Capacity:
            return Fail(context, "The device did not answer the capacity query.", kExitFailed,
                        DescribeLinkFault(probe.fault));
        case ProbeResult::Failed::None:
            break;
    }
    if (context.options.json) {
        std::printf("%s\n", JsonLine(nlohmann::json{{"firmwareVersion", probe.firmwareVersion},
                                                    {"capacity", probe.capacity}})
                                .c_str());
    } else {
        std::printf("firmware version: %u\ncapacity: %u\n", probe.firmwareVersion, probe.capacity);
    }
    return kExitDone;
}

}  // namespace veltro::cli
