#pragma once

// The window's controller over the real backend on whatever nodes the test has emulated, with
// its device work on a device owner of its own, as in the program, and a way to keep one of its
// writes back: so that another program can try the device, or another device can go, while an
// update is under way.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/controller.h"
#include "app/device_owner.h"
#include "hidraw/hidraw_rig.h"
#include "platform/linux/hidapi_backend.h"
#include "support/manual_host.h"
#include "support/passing_backend.h"
#include "support/recording_view.h"
#include "unit/app/dialog_rig.h"

namespace veltro::test {

// Passes everything to the real backend and can hold one of the program's writes before it
// reaches the node. It is held in the program, not in the emulated device: umockdev answers
// every node on one thread, which must stay free for the other program's opens.
class HeldWrites : public PassingBackend {
  public:
    explicit HeldWrites(HidBackend& inner) : PassingBackend(inner) {}
    ~HeldWrites() override { Release(); }

    // Holds the count-th write from now (counted from 1) until Release().
    void HoldWrite(std::uint32_t count) {
        std::lock_guard lock(mutex);
        heldWrite = writes + count;
        holding = false;
    }
    // Waits until that write is being held; false at the bound.
    bool WaitUntilHeld(int boundMs) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return holding; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            heldWrite = 0;
        }
        changed.notify_all();
    }

  private:
    std::unique_ptr<HidConnection> Wrap(std::unique_ptr<HidConnection> connection) override {
        return std::make_unique<Connection>(*this, std::move(connection));
    }

    class Connection : public PassingConnection {
      public:
        Connection(HeldWrites& owner, std::unique_ptr<HidConnection> inner)
            : PassingConnection(std::move(inner)), owner(owner) {}
        bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
                   int timeoutMs) override {
            owner.BeforeWrite();
            return inner->Write(report, length, transferred, timeoutMs);
        }

      private:
        HeldWrites& owner;
    };

    void BeforeWrite() {
        std::unique_lock lock(mutex);
        const std::uint64_t number = ++writes;
        if (number != heldWrite) return;
        holding = true;
        changed.notify_all();
        // Bounded, so that a test that never releases it cannot hang the program.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return heldWrite != number; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t writes = 0;
    std::uint64_t heldWrite = 0;
    bool holding = false;
};

struct WindowOnNodes {
    WindowOnNodes() : controller(std::make_unique<Controller>(held, host, view, disks, jobs)) {
        controller->SetDeviceWaitMs(kHidrawWaitMs);
        host.SetClient(controller.get());
    }
    ~WindowOnNodes() {
        held.Release();
        controller.reset();
        host.SetClient(nullptr);
    }

    // Waits for the device jobs given so far and takes their results in on the window's thread.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(jobs.Drain(std::chrono::seconds(60)));
            host.RunPosted();
        }
    }
    // The update button, with the update's plan made and taken in, as the window's loop would:
    // the write is on its way then.
    void StartUpdate() {
        controller->StartUpdate();
        EXPECT_TRUE(jobs.Drain(std::chrono::seconds(60)));
        host.RunPosted();
    }
    void StartAndIdentify() {
        controller->Start();
        Settle();
        host.Advance(kIdentifyDelayMs);
        Settle();
    }

    platform::HidapiBackend backend;
    HeldWrites held{backend};
    ManualHost host;
    RecordingView view;
    FakeDisks disks;
    DeviceOwner jobs;
    std::unique_ptr<Controller> controller;
};

}  // namespace veltro::test
