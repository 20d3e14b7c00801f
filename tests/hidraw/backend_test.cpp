// hidapi's hidraw backend on the emulated node: what it lists, how reports cross, what it makes of
// a short report, and the device link's commands on top of it.

#include <gtest/gtest.h>

#include "device/command_frame.h"
#include "device/device_link.h"
#include "device/hid_transport.h"
#include "hidraw/hidraw_rig.h"
#include "support/sim_link.h"

namespace veltro::test {
namespace {

using HidrawBackend = HidrawTest;

TEST_F(HidrawBackend, ListsTheNodeWithTheDeviceIdsAndOpensItWhilePlugged) {
    HidrawBridge bridge;
    platform::HidapiBackend backend;
    const auto found = backend.Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, kHidrawNode);
    EXPECT_EQ(found[0].vendorId, kVendorId);
    EXPECT_EQ(found[0].productId, kProductId);
    EXPECT_TRUE(IsDeviceInterface(found[0]));
    HidOpenError error{HidOpenErrorKind::Other};
    EXPECT_NE(backend.Open(kHidrawNode, &error), nullptr);

    bridge.Unplug();
    EXPECT_TRUE(backend.Enumerate().empty());
    EXPECT_EQ(backend.Open(kHidrawNode, &error), nullptr);
    EXPECT_EQ(error.kind, HidOpenErrorKind::NotFound);
}

// The link's 65-byte form on both sides: report ID 0 and 64 payload bytes go out as one write,
// and a reply comes back as one report with the ID put in front again.
TEST_F(HidrawBackend, ReportsCrossTheNodeWhole) {
    HidrawBridge bridge;
    platform::HidapiBackend backend;
    HidOpenError error;
    const auto connection = backend.Open(kHidrawNode, &error);
    ASSERT_NE(connection, nullptr);

    const Report query = BuildCommandReport(
        CommandFrame::Make(CMD_GET_VERSION, settings::kGuard1, settings::kGuard2, 0, 0, 0));
    std::uint32_t written = 0;
    ASSERT_TRUE(connection->Write(query.data(), query.size(), &written, kHidrawWaitMs));
    EXPECT_EQ(written, kReportSize);
    EXPECT_EQ(bridge.HostWriteLengths(), std::vector<std::size_t>{kReportSize});

    Report reply{};
    reply.fill(0xEE);
    std::uint32_t read = 0;
    ASSERT_TRUE(connection->Read(reply.data(), reply.size(), &read, kHidrawWaitMs, {}))
        << DescribeHidIoError(connection->LastError());
    EXPECT_EQ(read, kReportSize);
    EXPECT_EQ(reply[0], 0);
    CommandFrame frame;
    ASSERT_TRUE(ValidateReply(reply.data(), read, true, &frame));
    EXPECT_EQ(frame.code, CMD_GET_VERSION);
    EXPECT_EQ(frame.param2, 1011u);
}

TEST_F(HidrawBackend, AShortReportIsNeverPassedUpAsAReport) {
    for (const std::size_t length : {1u, 32u, 63u}) {
        HidrawBridge bridge;
        platform::HidapiBackend backend;
        HidOpenError error;
        const auto connection = backend.Open(kHidrawNode, &error);
        ASSERT_NE(connection, nullptr);
        bridge.SendShortReport(length);
        Report report{};
        std::uint32_t read = 0;
        EXPECT_FALSE(connection->Read(report.data(), report.size(), &read, kHidrawWaitMs, {}))
            << length << " bytes came up as a report of " << read;
        EXPECT_EQ(connection->LastError().kind, HidIoErrorKind::ShortReport) << length;
    }
}

// The counterpart of a pulled device (unplug_test.cpp): one that is there but does not answer.
TEST_F(HidrawBackend, ASilentDeviceEndsTheWaitAsATimeout) {
    sim::SimConfig config;
    config.faults.stalled = true;
    HidrawBridge bridge(config);
    platform::HidapiBackend backend;
    DeviceLink hid(backend, 200);
    ASSERT_TRUE(hid.FindAndOpen());
    EXPECT_EQ(hid.GetVersion(), kNoValidReply);
    EXPECT_EQ(hid.LastFault().kind, LinkFaultKind::NoReply);
    EXPECT_EQ(hid.LastFault().io.kind, HidIoErrorKind::Timeout)
        << DescribeLinkFault(hid.LastFault());
}

TEST_F(HidrawBackend, ProbeAsksVersionAndCapacity) {
    struct Case {
        std::uint32_t firmware;
        std::uint32_t capacity;
    };
    for (const Case c : {Case{1011, 0x800000}, Case{1020, 0x200000}}) {
        HidrawBridge bridge(DeviceConfig(c.firmware, c.capacity));
        platform::HidapiBackend backend;
        DeviceLink hid(backend, kHidrawWaitMs);
        ASSERT_TRUE(hid.FindAndOpen());
        EXPECT_EQ(hid.GetVersion(), static_cast<std::int32_t>(c.firmware));
        EXPECT_EQ(hid.GetCapacity(), static_cast<std::int32_t>(c.capacity));
    }
}

// Four data reports per block in each direction, each with its bytes in place.
TEST_F(HidrawBackend, BlocksCrossUnchangedBothWays) {
    HidrawBridge bridge;
    platform::HidapiBackend backend;
    DeviceLink hid(backend, kHidrawWaitMs);
    ASSERT_TRUE(hid.FindAndOpen());

    const std::vector<std::uint8_t> stored = Pattern(kBlockSize, 7);
    bridge.device.Poke(kSelectorData, 0x40 * kBlockSize, stored);
    std::vector<std::uint8_t> read(kBlockSize);
    ASSERT_EQ(hid.ReadBlock(kSelectorData, 0x40, read.data()),
              static_cast<std::int32_t>(kBlockSize));
    EXPECT_EQ(read, stored);

    const std::vector<std::uint8_t> sent = Pattern(3 * kBlockSize, 9);
    ASSERT_EQ(hid.WriteFrameAndBlocks(0x50, 3, 0, kSelectorParam, 0, sent.data()),
              static_cast<std::int32_t>(sent.size()));
    const auto memory = bridge.device.Memory(kSelectorParam);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), memory.begin() + 0x50 * kBlockSize));
}

}  // namespace
}  // namespace veltro::test
