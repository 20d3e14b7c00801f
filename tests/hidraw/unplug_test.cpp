// Pulling the device in the middle of a command: the call that waits or writes fails at once,
// long before the wait bound, and says that the device is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "device/device_link.h"
#include "hidraw/hidraw_rig.h"
#include "support/sim_link.h"

namespace veltro::test {
namespace {

using HidrawUnplug = HidrawTest;

// The number of blocks in the write case; the data sent is kBlocks times kBlockSize bytes.
constexpr std::uint32_t kBlocks = 16;

struct Case {
    const char* name;
    sim::SimFaults faults;
    std::uint32_t unplugAtReport;  // the host's report the device goes at
    bool heldInTheWrite;           // during that report's write call, else once it is taken
    std::function<std::int32_t(DeviceLink&)> command;
    std::int32_t expected;
    LinkFaultKind fault;
};

TEST_F(HidrawUnplug, EndsTheCallUnderWayWellWithinTheWaitBound) {
    const std::vector<std::uint8_t> data = Pattern(kBlocks * kBlockSize, 3);
    // The first case stalls the device, so GetVersion waits for a reply that never comes and the
    // unplug follows the first report; the second case holds the 40th report inside its write
    // call.
    const std::vector<Case> cases{
        {"read waiting for a reply", Faults([](sim::SimFaults& f) { f.stalled = true; }), 1, false,
         [](DeviceLink& hid) { return hid.GetVersion(); }, kNoValidReply, LinkFaultKind::NoReply},
        {"write of a data report",
         {},
         40,
         true,
         [&](DeviceLink& hid) {
             return hid.WriteFrameAndBlocks(0x100, kBlocks, 0, kSelectorData, 0, data.data());
         },
         -1,
         LinkFaultKind::ShortTransfer},
    };
    for (const Case& c : cases) {
        sim::SimConfig config;
        config.faults = c.faults;
        HidrawBridge bridge(config);
        const auto before = bridge.device.Memory(kSelectorData);
        platform::HidapiBackend backend;
        DeviceLink hid(backend, kHidrawWaitMs);
        ASSERT_TRUE(hid.FindAndOpen()) << c.name;

        // Set before the command starts, so the counted write cannot slip through first.
        if (c.heldInTheWrite) bridge.HoldHostWrite(c.unplugAtReport);
        const auto start = std::chrono::steady_clock::now();
        // The command runs on its own thread, so this thread can unplug while it blocks.
        auto result = std::async(std::launch::async, [&] { return c.command(hid); });
        if (c.heldInTheWrite) {
            ASSERT_TRUE(bridge.WaitUntilWriteHeld(kHidrawWaitMs)) << c.name;
        } else {
            ASSERT_TRUE(bridge.WaitForHostReports(c.unplugAtReport, kHidrawWaitMs)) << c.name;
        }
        // Unplugged before the release, so the held write meets a node that is already gone.
        bridge.Unplug();
        bridge.ReleaseHostWrite();
        const std::int32_t got = result.get();
        const auto took = std::chrono::steady_clock::now() - start;

        // -1 stands for a short count: some reports got through before the unplug, so the count
        // lies between 0 and the data's size.
        if (c.expected == -1) {
            EXPECT_GE(got, 0) << c.name;
            EXPECT_LT(got, static_cast<std::int32_t>(data.size())) << c.name;
        } else {
            EXPECT_EQ(got, c.expected) << c.name;
        }
        // Under half the wait bound, so the call ended on the disconnection and not on its
        // timeout.
        EXPECT_LT(took, std::chrono::milliseconds(kHidrawWaitMs / 2)) << c.name;
        EXPECT_EQ(hid.LastFault().kind, c.fault) << c.name;
        EXPECT_EQ(hid.LastFault().io.kind, HidIoErrorKind::Disconnected)
            << c.name << ": " << DescribeLinkFault(hid.LastFault());
        // A write that ends short must leave the data memory exactly as it was before the command.
        EXPECT_TRUE(bridge.device.Memory(kSelectorData) == before)
            << c.name << ": a write cut short changes nothing";
    }
}

}  // namespace
}  // namespace veltro::test
