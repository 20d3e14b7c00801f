// A whole update of 5 MiB of regions through the main window's controller and the update worker
// against the simulated device: as fast as the host goes (host time per report, beside the plain
// report loop of the same size), and under the 1 ms-per-report model of a full-speed link (wall
// time against the link's own limit).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/controller.h"
#include "app/device_owner.h"
#include "app/ports.h"
#include "build_settings.h"
#include "device/command_frame.h"
#include "device/disk_system.h"
#include "plain_report_loop.h"
#include "sim/sim_hid_backend.h"
#include "sim/simulated_device.h"
#include "update/update_file.h"
#include "update/update_file_writer.h"

namespace veltro {
namespace {

constexpr std::size_t kKiB = 1024;

std::vector<std::uint8_t> RandomBytes(std::size_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// 5 MiB in all, every region within its room of the fixed layout; area0 stays below the brand
// block. The basic model table keeps the factory device in the fixed layout, so an update writes
// the regions and nothing else.
UpdateFileContents FiveMiB() {
    UpdateFileContents c;
    c.brand.assign(settings::kBuildBrand.begin(), settings::kBuildBrand.end());
    c.area0 = RandomBytes(16 * kKiB, 1);
    c.models = {{ModelKeyOf("W73 "), RandomBytes(48 * kKiB, 2), 0}};
    c.tableForm = ModelTableForm::Basic;
    c.area2 = RandomBytes(768 * kKiB, 3);
    c.area1 = RandomBytes(2048 * kKiB, 4);
    c.area3 = RandomBytes(2240 * kKiB, 5);
    return c;
}

constexpr std::size_t kUpdateBytes = 5 * 1024 * kKiB;

// The window's thread: posted tasks wake it at once; timer 1 is driven by the clock, the
// identification timer is left to the benchmark.
class PumpHost : public Host {
  public:
    void SetClient(HostClient* c) override { client = c; }
    // Like an event loop's wake-up, the thread is woken once per batch, not once per message.
    void PostTask(std::function<void()> task) override {
        bool wasEmpty = false;
        {
            std::lock_guard lock(mutex);
            wasEmpty = posted.empty();
            posted.push_back(std::move(task));
        }
        if (wasEmpty) wake.notify_one();
    }
    void StartTimer(int id, int periodMs) override {
        if (id == kTimerProgress) progressPeriod = std::chrono::milliseconds(periodMs);
    }
    void StopTimer(int id) override {
        if (id == kTimerProgress) progressPeriod = {};
    }

    // Runs posted work and the progress timer until done() holds.
    void RunUntil(const std::function<bool()>& done) {
        auto nextTick = std::chrono::steady_clock::now() + progressPeriod;
        while (!done()) {
            RunBatch(std::chrono::milliseconds(5));
            if (progressPeriod.count() != 0 && std::chrono::steady_clock::now() >= nextTick) {
                nextTick += progressPeriod;
                if (client) client->TimerFired(kTimerProgress);
            }
        }
        RunBatch(std::chrono::milliseconds(0));
    }

  private:
    // Waits at most limit for work, then runs the tasks posted so far.
    void RunBatch(std::chrono::milliseconds limit) {
        std::deque<std::function<void()>> batch;
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, limit, [this] { return !posted.empty(); });
            batch.swap(posted);
        }
        for (auto& task : batch) task();
    }

    HostClient* client = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted;
    std::chrono::milliseconds progressPeriod{};
};

// Shows nothing; answers Yes; keeps the last message box.
class QuietView : public DialogView {
  public:
    void Render(const WindowModel&) override {}
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
        std::lock_guard lock(mutex);
        lastMessage = text;
    }
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    void OpenFolder(const std::string&) override {}
    std::optional<std::string> ChooseFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    bool RunConfigDialog(ConfigForm&) override { return false; }

    std::string LastMessage() const {
        std::lock_guard lock(mutex);
        return lastMessage;
    }

  private:
    mutable std::mutex mutex;
    std::string lastMessage;
};

// The update file on disk, for the life of the benchmark.
struct UpdateFile {
    UpdateFile()
        : path((std::filesystem::temp_directory_path() / "veltro_bench_update.vup").string()) {
        ok = WriteUpdateFile(path, FiveMiB());
    }
    ~UpdateFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::string path;
    bool ok = false;
};

// The window identified on a factory device, with the update file chosen.
struct Window {
    explicit Window(const std::string& file) : device(sim::SimConfig{}), backend(device) {
        controller = std::make_unique<Controller>(host, view, disks, deviceOwner);
        host.SetClient(controller.get());
        controller->Start();
        host.RunUntil([this] { return controller->State().device != DeviceStage::Starting; });
        controller->TimerFired(kTimerIdentify);
        host.RunUntil([this] { return controller->State().device == DeviceStage::Identified; });
        controller->FilesDropped({file});
    }
    ~Window() {
        controller.reset();
        host.SetClient(nullptr);
    }
    // One press of the update button, until the worker has ended; true on "更新成功！".
    bool Update() {
        controller->StartUpdate();
        host.RunUntil([this] { return !controller->IsUpdateRunning(); });
        return view.LastMessage() == "更新成功！";
    }

    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    PumpHost host;
    QuietView view;
    NoDiskSystem disks;
    DeviceOwner deviceOwner{backend};
    std::unique_ptr<Controller> controller;
};

void SetReportCounters(benchmark::State& state, double reportsPerIteration) {
    const double reports = reportsPerIteration * static_cast<double>(state.iterations());
    state.counters["reports"] = reportsPerIteration;
    state.counters["reports/s"] = benchmark::Counter(reports, benchmark::Counter::kIsRate);
    state.counters["time/report"] =
        benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole update, host as fast as it goes: what the worker, the layout, the checksums, the
// file reads and the progress messages add to the reports themselves.
void BM_Update5MiB(benchmark::State& state) {
    UpdateFile file;
    Window window(file.path);
    if (!file.ok) state.SkipWithError("no update file");
    double reports = 0;
    for (auto _ : state) {
        const std::uint32_t before = window.device.ReportsSeen();
        if (!window.Update()) {
            state.SkipWithError("update failed");
            break;
        }
        reports = window.device.ReportsSeen() - before;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kUpdateBytes));
    SetReportCounters(state, reports);
}
BENCHMARK(BM_Update5MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The plain report loop of bench_device_link for the same 5 MiB: one frame, the data reports and
// one reply, straight on a connection of the same backend.
//
// Like the update, it runs on a thread of its own started for the transfer. In a process that has
// never started a thread, glibc takes and releases a mutex without atomic instructions, so the
// device's lock would cost the loop a fraction of what it costs any real update, which always
// runs beside the window's thread.
void BM_RawReports5MiB(benchmark::State& state) {
    const std::size_t length = kUpdateBytes;
    const auto data = RandomBytes(length, 6);
    sim::SimulatedDevice device{sim::SimConfig{}};
    sim::SimHidBackend backend(device);
    std::unique_ptr<HidConnection> connection = backend.Open(sim::kSimDevicePath, nullptr);
    for (auto _ : state) {
        bool written = false;
        // The update computes its regions' sums within its timed loop; so does this one.
        std::thread transfer(
            [&] { written = bench::WritePlainReports(*connection, data, ByteSum(data)); });
        transfer.join();
        if (!written) {
            state.SkipWithError("write refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
    SetReportCounters(state, static_cast<double>(length / kReportPayload + 2));
}
BENCHMARK(BM_RawReports5MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// With 1 ms per report the link sets the pace: the whole update against reports x 1 ms, every
// report the device saw counted (frames, data and replies of the layout, the regions and the
// finish). One iteration takes about 82 s.
void BM_Update5MiBFullSpeedLink(benchmark::State& state) {
    UpdateFile file;
    Window window(file.path);
    if (!file.ok) state.SkipWithError("no update file");
    sim::SimTiming timing;
    timing.reportDelayUs = 1000;
    window.device.SetTiming(timing);
    double seconds = 0, reports = 0;
    for (auto _ : state) {
        const std::uint32_t before = window.device.ReportsSeen();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = window.Update();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("update failed");
            break;
        }
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
        reports += window.device.ReportsSeen() - before;
    }
    bench::SetLinkLimitCounters(state, reports / static_cast<double>(state.iterations()), seconds);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kUpdateBytes));
}
BENCHMARK(BM_Update5MiBFullSpeedLink)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
