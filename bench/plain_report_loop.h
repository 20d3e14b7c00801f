#pragma once

// The baseline of the link benchmarks: one write frame, the data reports and one reply, straight
// on a connection of the backend, with nothing of DeviceLink in between.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "build_settings.h"
#include "device/command_frame.h"
#include "device/device_link.h"
#include "device/hid_backend.h"

namespace veltro::bench {

// The caller passes the data's sum, so that it decides, as its counterpart does, whether computing
// it is part of the timed work.
inline bool WritePlainReports(HidConnection& connection, const std::vector<std::uint8_t>& data,
                              std::uint32_t dataSum) {
    const int waitMs = settings::kHidWaitMs;
    const auto blocks = static_cast<std::uint32_t>(data.size() / kBlockSize);
    const Report frame =
        BuildCommandReport(CommandFrame::Make(CMD_WRITE, 0, blocks, 0, kSelectorData, dataSum));
    std::uint32_t transferred = 0;
    bool ok = connection.Write(frame.data(), frame.size(), &transferred, waitMs);
    Report report;
    report.fill(kReportFill);
    report[0] = 0x00;
    for (std::size_t sent = 0; ok && sent < data.size(); sent += kReportPayload) {
        std::memcpy(report.data() + 1, data.data() + sent, kReportPayload);
        ok = connection.Write(report.data(), report.size(), &transferred, waitMs);
    }
    return ok && connection.Read(report.data(), report.size(), &transferred, waitMs, {}) &&
           ValidateReply(report.data(), transferred, true, nullptr);
}

// The counters of a run on the 1 ms-per-report link: its wall time against reports x 1 ms.
inline void SetLinkLimitCounters(benchmark::State& state, double reportsPerIteration,
                                 double seconds) {
    const double iterations = static_cast<double>(state.iterations());
    const double limit = reportsPerIteration * 0.001;
    state.counters["reports"] = reportsPerIteration;
    state.counters["link_limit_s"] = limit;
    state.counters["wall_s"] = seconds / iterations;
    state.counters["wall/limit"] = seconds / iterations / limit;
}

}  // namespace veltro::bench
