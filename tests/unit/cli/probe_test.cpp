/*
 * Tests cli::Probe and cli::ReadBlocks against a simulated device on a SimLink, whose tap records
 * each report written to it and whose device can be given faults or unplugged. Probe is judged on
 * the firmware version and capacity it returns, on how many frames it sends, and on how it types a
 * query left unanswered. ReadBlocks is judged on which blocks reach its callback and where it
 * stops.
 */
#include "cli/probe.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/sim_link.h"
#include "unit/identity/device_blocks.h"

namespace veltro::test {
namespace {

using cli::Probe;
using cli::ProbeResult;
using cli::ReadBlocks;

// Firmware 1010 gets one frame, the version query alone, and reports kDefaultCapacity in place of
// the device's 0x400000. Firmware 1011 gets a second frame and reports the device's own capacity.
TEST(Probe, AsksTheCapacityOnlyOfFirmwareThatKnowsTheQuery) {
    struct Case {
        std::uint32_t firmware;
        std::uint32_t capacity;
        std::uint32_t expectedCapacity;
        std::size_t frames;
    };
    for (const Case& c :
         {Case{1010, 0x400000, kDefaultCapacity, 1}, Case{1011, 0x400000, 0x400000, 2}}) {
        SimLink link(DeviceConfig(c.firmware, c.capacity));
        const ProbeResult probe = Probe(link.hid);
        EXPECT_EQ(probe.failed, ProbeResult::Failed::None) << c.firmware;
        EXPECT_EQ(probe.firmwareVersion, c.firmware);
        EXPECT_EQ(probe.capacity, c.expectedCapacity) << c.firmware;
        EXPECT_EQ(link.tap.written.size(), c.frames) << c.firmware;
    }
}

// A query without an answer names the query and keeps the link's cause.
TEST(Probe, AnUnansweredQueryIsTypedWithItsCause) {
    struct Case {
        int unansweredCommand;
        ProbeResult::Failed failed;
    };
    for (const Case& c :
         {Case{1, ProbeResult::Failed::Version}, Case{2, ProbeResult::Failed::Capacity}}) {
        SimLink link(DeviceConfig(1012, 0x400000));
        // The fault leaves command c.unansweredCommand without a reply. The table pairs 1 with a
        // Version failure and 2 with a Capacity failure.
        link.device.SetFaults(
            Faults([&](sim::SimFaults& f) { f.noReplyToCommand = c.unansweredCommand; }));
        const ProbeResult probe = Probe(link.hid);
        EXPECT_EQ(probe.failed, c.failed) << c.unansweredCommand;
        // The link's fault kind is kept next to the typed failure rather than left at None.
        EXPECT_NE(probe.fault.kind, LinkFaultKind::None) << c.unansweredCommand;
    }
}

TEST(ReadBlocks, HandsEachBlockOverAndStopsAtTheFirstThatFails) {
    SimLink link(DeviceConfig(1012, 0x400000));
    std::vector<std::uint32_t> taken;
    // All three blocks from 0x10 are read, so no failure comes back and the callback sees 0x10,
    // 0x11 and 0x12 in that order.
    const auto all =
        ReadBlocks(link.hid, kSelectorParam, 0x10, 3,
                   [&](std::uint32_t block, const std::uint8_t*) { taken.push_back(block); });
    EXPECT_FALSE(all.has_value());
    EXPECT_EQ(taken, (std::vector<std::uint32_t>{0x10, 0x11, 0x12}));

    taken.clear();
    link.device.Unplug();
    // With the device unplugged, the very first block fails: the failure names 0x10 and the
    // callback is never called.
    const auto failed =
        ReadBlocks(link.hid, kSelectorParam, 0x10, 3,
                   [&](std::uint32_t block, const std::uint8_t*) { taken.push_back(block); });
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->block, 0x10u);
    EXPECT_TRUE(taken.empty());
}

}  // namespace
}  // namespace veltro::test
