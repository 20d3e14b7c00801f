#include "app/device_owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

// The device owner runs its jobs one after the other, in the order given, on one thread that is
// not the caller's, and Drain waits for exactly what was given before it.
TEST(DeviceOwner, RunsJobsInOrderOnOneThreadOfItsOwn) {
    sim::SimulatedDevice device(sim::SimConfig{});
    sim::SimHidBackend backend(device);
    DeviceOwner owner(backend);
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        owner.Submit({}, [&order, &threads, i](DeviceLink&) {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(owner.Drain(std::chrono::seconds(60)));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (const auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(DeviceOwner, DrainGivesUpAtItsBoundWhileAJobRuns) {
    sim::SimulatedDevice device(sim::SimConfig{});
    sim::SimHidBackend backend(device);
    DeviceOwner owner(backend);
    Completion release;
    owner.Submit({}, [&release](DeviceLink&) { release.WaitFor(std::chrono::seconds(60)); });
    EXPECT_FALSE(owner.Drain(std::chrono::milliseconds(20)));
    release.Set();
    EXPECT_TRUE(owner.Drain(std::chrono::seconds(60)));
}

// Each job holds its own request's token on the link, and only for its length: the job after a
// cancelled one is not cancelled.
TEST(DeviceOwner, EachJobHasItsOwnTokenOnTheLink) {
    sim::SimulatedDevice device(sim::SimConfig{});
    sim::SimHidBackend backend(device);
    DeviceOwner owner(backend);
    CancelSource cancelled;
    cancelled.request_stop();
    std::vector<bool> stopped;
    const auto note = [&stopped](DeviceLink& link) {
        stopped.push_back(link.Cancel().stop_requested());
    };
    owner.Submit(cancelled.get_token(), note);
    owner.Submit({}, note);
    ASSERT_TRUE(owner.Drain(std::chrono::seconds(60)));
    EXPECT_EQ(stopped, (std::vector<bool>{true, false}));
}

// Work that never lets go of the device (a system call stuck inside a job, which no cancellation
// reaches) holds up the end of the program only within the closing's bound: then the program
// ends with its reason, rather than hanging or freeing what the job still uses.
TEST(DeviceOwnerDeathTest, WorkThatNeverEndsEndsTheProgramWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto neverEnds = [](JobQueue& jobs) {
        jobs.Submit({}, [](DeviceLink&) {
            std::promise<void> never;
            never.get_future().wait();
        });
    };
    const struct {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        {"the window closes",
         [&] {
             DialogRig rig({}, Jobs::OwnThread, 200);
             rig.Start();
             neverEnds(*rig.jobs);
             rig.controller->Close();
         }},
        {"the device owner goes",
         [&] {
             sim::SimulatedDevice device(sim::SimConfig{});
             sim::SimHidBackend backend(device);
             DeviceOwner owner(backend, 200);
             neverEnds(owner);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.close(), testing::ExitedWithCode(EXIT_FAILURE),
                    "did not end within the closing's bound")
            << c.name;
    }
}

// A device that stops answering holds only the device owner: the window's thread goes on with
// its own work while the identification waits, and hears of the identification once the wait
// has ended (here: the device is pulled, which ends a wait at once).
TEST(DeviceOwner, TheWindowStaysLiveWhileTheDeviceDoesNotAnswer) {
    DialogRig rig({}, Jobs::OwnThread, 60000);
    rig.Start();
    ASSERT_EQ(rig.view.Caption(), kCaptionConnecting);
    rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.stalled = true; }));

    rig.host.Advance(kIdentifyDelayMs);  // the identification starts on the device owner
    bool ranMeanwhile = false;
    rig.host.PostTask([&] { ranMeanwhile = !rig.controller->LastOutcome(Operation::Identify); });
    rig.host.RunPosted();
    EXPECT_TRUE(ranMeanwhile) << "the window's task waited for the device";
    EXPECT_EQ(rig.view.Caption(), kCaptionConnecting);

    rig.device.Unplug();
    rig.Settle();
    const auto outcome = rig.controller->LastOutcome(Operation::Identify);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
}

// A result that comes back for a link the window has let go meanwhile is not taken for the
// device: pulled during its identification, the device is shown as gone and stays so.
TEST(DeviceOwner, AnIdentificationOfAPulledDeviceIsNotTaken) {
    DialogRig rig({}, Jobs::OwnThread, 60000);
    rig.Start();
    rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.stalled = true; }));
    rig.host.Advance(kIdentifyDelayMs);
    rig.device.Unplug();
    rig.controller->DeviceChanged(HidEvent(false));
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    rig.Settle();
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    EXPECT_FALSE(rig.view.Shown().configureEnabled);
    const auto outcome = rig.controller->LastOutcome(Operation::Identify);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_NE(outcome->kind, OutcomeKind::Done);
}

}  // namespace
}  // namespace veltro::test
