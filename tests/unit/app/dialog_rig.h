#pragma once

// The main window's controller wired to a simulated device (through a tap that keeps every
// report written), a host with virtual time, a recording view and a fake disk system.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/device_owner.h"
#include "app/progress_text.h"
#include "platform/temp_dir.h"
#include "platform/unfinished_update_folder.h"
#include "support/inline_jobs.h"
#include "support/manual_host.h"
#include "support/recording_view.h"
#include "support/sim_link.h"
#include "unit/identity/device_blocks.h"

namespace veltro::test {

inline constexpr const char* kCaptionIdentifiedPrefix = "数据更新服务   连接成功！   当前版本：";
inline constexpr const char* kCaptionConnecting = "数据更新服务    正在连接...";
inline constexpr const char* kCaptionNotConnected = "数据更新服务   未连接硬件！";

class FakeDisks : public DiskSystem {
  public:
    std::vector<RemovableDisk> RemovableDisks() override {
        ++scans;
        return disks;
    }
    bool Eject(const RemovableDisk& disk) override {
        ejectAttempts.push_back(disk.id);
        return refusing.count(disk.id) == 0;
    }

    std::vector<RemovableDisk> disks;
    std::set<std::string> refusing;
    std::vector<std::string> ejectAttempts;
    int scans = 0;
};

inline DeviceEvent SubsystemEvent(bool arrival, DeviceSubsystem subsystem,
                                  std::string path = sim::kSimDevicePath,
                                  std::uint16_t vendor = kVendorId,
                                  std::uint16_t product = kProductId) {
    DeviceEvent event;
    event.arrival = arrival;
    event.subsystem = subsystem;
    event.path = std::move(path);
    event.vendorId = vendor;
    event.productId = product;
    return event;
}

inline DeviceEvent HidEvent(bool arrival) {
    return SubsystemEvent(arrival, DeviceSubsystem::Hidraw);
}

// Where the controller's device jobs run: at once on the test's thread, which keeps a test's
// order of events exact, or on a device owner of their own, as in the program, where a test
// needs the device busy while the window's thread goes on.
enum class Jobs { Inline, OwnThread };

inline std::unique_ptr<JobQueue> MakeJobs(Jobs jobs, HidBackend& backend, int waitMs) {
    if (jobs == Jobs::Inline) return std::make_unique<InlineJobs>(backend, waitMs);
    return std::make_unique<DeviceOwner>(backend, waitMs);
}

struct DialogRig {
    // The device's wait bound is short, so that a silent device costs a test only milliseconds.
    explicit DialogRig(const sim::SimConfig& config = {}, Jobs where = Jobs::Inline,
                       int deviceWaitMs = 30)
        : device(config),
          backend(device),
          tap(backend),
          jobs(MakeJobs(where, tap, deviceWaitMs)),
          controller(std::make_unique<Controller>(host, view, disks, *jobs)) {
        Wire();
    }
    ~DialogRig() { CloseDialog(); }

    void Wire() {
        controller->SetUnfinishedUpdates(&unfinished);
        host.SetClient(controller.get());
    }

    // Destroys the controller, which runs the closing sequence.
    void CloseDialog() {
        controller.reset();
        host.SetClient(nullptr);
    }
    // The program started again after CloseDialog, on the same device and the same user state.
    void Reopen() {
        controller = std::make_unique<Controller>(host, view, disks, *jobs);
        Wire();
    }

    // What the progress display shows stays so while nothing is written: the progress timer finds
    // no bytes left counting (none left over from an update that failed, none from the writing
    // of the settings).
    void ExpectProgressAtRest() {
        const ProgressBar bar = controller->State().bar;
        const std::size_t shown = view.progressTexts.size();
        host.Advance(3 * kProgressTimerMs);
        EXPECT_EQ(controller->State().bar, bar);
        EXPECT_EQ(view.progressTexts.size(), shown);
    }

    // Waits for the device jobs given so far and takes their results in on the window's thread.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(jobs->Drain(std::chrono::seconds(60)));
            host.RunPosted();
        }
    }
    // The start-up, with the device's answer to the open taken in.
    void Start() {
        controller->Start();
        Settle();
    }
    // The identification timer, with the device's answers taken in.
    void Identify() {
        host.Advance(kIdentifyDelayMs);
        Settle();
    }
    // Start-up with the device present, then the identification timer.
    void StartAndIdentify() {
        Start();
        Identify();
    }
    void Unplug() {
        device.Unplug();
        controller->DeviceChanged(HidEvent(false));
    }
    void Plug() {
        device.Plug();
        controller->DeviceChanged(HidEvent(true));
        Settle();
    }

    bool Connected() const { return controller->IsConnected() != 0; }

    void PokeBlock(std::uint8_t selector, std::uint32_t block, const Block& bytes) {
        device.Poke(selector, block * kBlockSize, Bytes(bytes));
    }
    Block DeviceBlock(std::uint8_t selector, std::uint32_t block) const {
        const auto memory = device.Memory(selector);
        Block b;
        std::copy_n(memory.begin() + block * kBlockSize, b.size(), b.begin());
        return b;
    }
    void PokeStamp(std::uint32_t address, std::uint32_t seconds) {
        std::vector<std::uint8_t> bytes(4);
        PutU32(bytes.data(), seconds);
        device.Poke(kSelectorData, address, bytes);
    }

    // Every command frame the host has sent so far, in order.
    std::vector<CommandFrame> Frames() const {
        std::vector<CommandFrame> frames;
        for (const Report& r : tap.written) {
            const CommandFrame f = CommandFrame::Parse(r.data() + 1);
            if (f.IsWellFormed()) frames.push_back(f);
        }
        return frames;
    }
    int CountFrames(std::uint8_t code) const {
        const auto frames = Frames();
        return static_cast<int>(std::count_if(
            frames.begin(), frames.end(), [&](const CommandFrame& f) { return f.code == code; }));
    }

    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    TapBackend tap;
    ManualHost host;
    RecordingView view;
    FakeDisks disks;
    // The user's state folder of this rig alone: records of unfinished updates go there.
    platform::TempDir stateFolder = *platform::TempDir::Create();
    platform::UnfinishedUpdateFolder unfinished{stateFolder.PathFor("veltro")};
    std::unique_ptr<JobQueue> jobs;
    std::unique_ptr<Controller> controller;
};

// A file that exists for the life of the object, in the system's temporary folder.
class TempFile {
  public:
    explicit TempFile(const std::string& extension) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("veltro_") + (info ? info->name() : "test") + "_" +
                           std::to_string(std::random_device{}()) + "." + extension;
        std::replace(name.begin(), name.end(), '/', '_');
        path = (std::filesystem::temp_directory_path() / name).string();
        std::ofstream(path, std::ios::binary) << "x";
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path;
};

}  // namespace veltro::test
