#pragma once

// What the tests on the emulated hidraw node share: the skip where umockdev cannot run, the
// window's controller over the real backend, and a log of what the uevent monitor delivers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/controller.h"
#include "app/progress_text.h"
#include "app/update.h"
#include "hidraw/hidraw_bridge.h"
#include "platform/linux/hidapi_backend.h"
#include "support/inline_jobs.h"
#include "support/manual_host.h"
#include "support/recording_view.h"
#include "unit/app/dialog_rig.h"

namespace veltro::test {

// Long enough for every answer that comes; a call that fails must fail well before it.
inline constexpr int kHidrawWaitMs = 3000;

class HidrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HidrawBridge::Available()) {
            GTEST_SKIP() << "umockdev's preload is not in this process, so there is no emulated "
                            "hidraw node; run the program under umockdev-wrapper (ctest does)";
        }
    }
};

// The main window's controller on the emulated device, through hidapi.
struct WindowOnHidraw {
    explicit WindowOnHidraw(const sim::SimConfig& config = {})
        : bridge(config), controller(std::make_unique<Controller>(host, view, disks, jobs)) {
        host.SetClient(controller.get());
    }
    ~WindowOnHidraw() {
        controller.reset();
        host.SetClient(nullptr);
    }

    void StartAndIdentify() {
        controller->Start();
        host.RunPosted();  // the device's answer to the open
        host.Advance(kIdentifyDelayMs);
    }

    // Plays the window's thread until the update worker has ended; false at the bound.
    bool PumpUntilUpdateEnds() {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (controller->IsUpdateRunning()) {
            if (std::chrono::steady_clock::now() > bound) return false;
            host.Advance(kProgressTimerMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.RunPosted();
        return true;
    }

    HidrawBridge bridge;
    platform::HidapiBackend backend;
    ManualHost host;
    RecordingView view;
    FakeDisks disks;
    InlineJobs jobs{backend, kHidrawWaitMs};
    std::unique_ptr<Controller> controller;
};

// Keeps what a monitor delivers on its own thread.
class MonitorLog {
  public:
    DeviceMonitor::Callback Sink() {
        return [this](const DeviceEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
            changed.notify_all();
        };
    }

    // The first event not taken yet that is an arrival (or a removal) of the node.
    std::optional<DeviceEvent> Take(bool arrival, const std::string& path, int boundMs) {
        std::unique_lock lock(mutex);
        std::optional<DeviceEvent> found;
        changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            for (; taken < events.size(); ++taken) {
                const DeviceEvent& e = events[taken];
                if (e.arrival == arrival && e.path == path) {
                    found = e;
                    ++taken;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;
    std::size_t taken = 0;
};

}  // namespace veltro::test
