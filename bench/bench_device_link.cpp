// Throughput of the device link: block writes through the simulated device, both as fast as the
// host goes and under the 1 ms-per-report model of a full-speed link. The checksums have their
// own program, bench_checksum.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "device/command_frame.h"
#include "device/device_link.h"
#include "plain_report_loop.h"
#include "sim/sim_hid_backend.h"
#include "sim/simulated_device.h"

namespace veltro {
namespace {

constexpr std::size_t kFullRegion = 8u << 20;  // a whole 8 MiB device memory
constexpr std::size_t kTimedRegion = 256u << 10;

std::vector<std::uint8_t> RandomBytes(std::size_t length) {
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// ---- Block writes through the simulated device -------------------------------------------------

struct SimWriter {
    explicit SimWriter(const sim::SimTiming& timing)
        : device(sim::SimConfig{}), backend(device), hid(backend) {
        device.SetTiming(timing);
        hid.FindAndOpen();
    }
    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    DeviceLink hid;
};

void SetReportCounters(benchmark::State& state, double reportsPerIteration) {
    const double reports = reportsPerIteration * static_cast<double>(state.iterations());
    state.counters["reports/s"] = benchmark::Counter(reports, benchmark::Counter::kIsRate);
    state.counters["time/report"] =
        benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// CMD_WRITE over the whole data memory and WriteBlocks, as the update worker writes a region.
void BM_WriteBlocks(benchmark::State& state) {
    const std::size_t length = kFullRegion;
    const auto blocks = static_cast<std::uint32_t>(length / kBlockSize);
    const auto data = RandomBytes(length);
    const std::uint32_t sum = ByteSum(data);
    SimWriter writer(sim::SimTiming{});
    for (auto _ : state) {
        if (!writer.hid.SendCommand(CMD_WRITE, 0, blocks, 0, kSelectorData, sum) ||
            writer.hid.WriteBlocks(blocks, data.data()) != static_cast<std::int32_t>(length)) {
            state.SkipWithError("write refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
    SetReportCounters(state, static_cast<double>(length / kReportPayload));
}
BENCHMARK(BM_WriteBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame and the same 65-byte reports written straight to a connection of the same
// backend, with nothing of DeviceLink in between: what the transport and the device model cost.
void BM_RawReports(benchmark::State& state) {
    const std::size_t length = kFullRegion;
    const auto data = RandomBytes(length);
    sim::SimulatedDevice device{sim::SimConfig{}};
    sim::SimHidBackend backend(device);
    std::unique_ptr<HidConnection> connection = backend.Open(sim::kSimDevicePath, nullptr);
    const std::uint32_t sum = ByteSum(data);  // outside the loop, as in BM_WriteBlocks
    for (auto _ : state) {
        if (!bench::WritePlainReports(*connection, data, sum)) {
            state.SkipWithError("write refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
    SetReportCounters(state, static_cast<double>(length / kReportPayload));
}
BENCHMARK(BM_RawReports)->Unit(benchmark::kMillisecond)->UseRealTime();

// With 1 ms per report the link sets the pace; wall time against reports x 1 ms shows how much
// the host adds on top.
void BM_WriteBlocksFullSpeedLink(benchmark::State& state) {
    const std::size_t length = kTimedRegion;
    const auto blocks = static_cast<std::uint32_t>(length / kBlockSize);
    const double reports = static_cast<double>(length / kReportPayload);
    const auto data = RandomBytes(length);
    const std::uint32_t sum = ByteSum(data);
    sim::SimTiming timing;
    timing.reportDelayUs = 1000;
    SimWriter writer(timing);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok =
            writer.hid.SendCommand(CMD_WRITE, 0, blocks, 0, kSelectorData, sum) &&
            writer.hid.WriteBlocks(blocks, data.data()) == static_cast<std::int32_t>(length);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("write refused");
            break;
        }
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
    }
    bench::SetLinkLimitCounters(state, reports, seconds);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_WriteBlocksFullSpeedLink)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
