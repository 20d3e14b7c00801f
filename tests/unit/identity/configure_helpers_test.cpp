/*
 * Tests the configure helpers against a simulated device link. ConfigureRefusal's text and
 * NeedsRadarConfirmation's answer are checked over tables of cases. WriteSettingsRecord is checked
 * for what it leaves in device memory and for the command frames it sends. DeviceRecord reads the
 * simulated memory directly, and Frames parses every report the tap recorded, so each write test
 * checks both the stored record and the commands on the wire.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identity/configure_rules.h"
#include "support/sim_link.h"
#include "unit/identity/device_blocks.h"

namespace veltro {
namespace {

// Byte offset of the settings record in the parameter memory: the block number 0x110 scaled by
// 256, which is 0x11000. DeviceRecord copies one Block from here.
constexpr std::uint32_t kSettingsAddress = 0x110 * 256;

TEST(ConfigureRefusal, OneTextPerReasonInTheCommandsOrder) {
    struct Case {
        bool connected;
        std::int32_t layout;
        std::int32_t version;
        std::string text;
    };
    // The rows follow the refusal order. A disconnected device gets the hardware text whatever its
    // layout and version. A connected device with layout -1 or 0 gets the initialise text, even at
    // version 101. Layout 3 at version 101 gets the update-tool text, while layout 3 at version
    // 100 and layouts 1 and 2 pass with an empty text.
    const Case cases[] = {
        {false, 2, 5, "   未连接硬件！"},
        {false, -1, 101, "   未连接硬件！"},
        {true, -1, 0, "请启动一次机器以初始化参数！"},
        {true, 0, 0, "请启动一次机器以初始化参数！"},
        {true, -1, 101, "请启动一次机器以初始化参数！"},
        {true, 3, 101, "需要更新的更新工具，请重新下载！！"},
        {true, 3, 100, ""},
        {true, 1, 5, ""},
        {true, 2, 5, ""},
    };
    for (const Case& c : cases) {
        DeviceInfo device;
        device.settingsLayout = c.layout;
        device.settingsVersion = c.version;
        EXPECT_EQ(ConfigureRefusal(c.connected, device), c.text)
            << c.connected << " layout " << c.layout << " version " << c.version;
    }
}

TEST(NeedsRadarConfirmation, OnlyALongRecordWithANegativeRadarStatus) {
    struct Case {
        std::int32_t layout;
        std::uint8_t status;
        bool asks;
    };
    // Byte 52 is read as a signed status, so 0x80 and 0xFF are negative and 0x00 to 0x7F are not.
    // Only layout 3 asks, so the same 0x80 under layouts 2 down to -1 never asks.
    const Case cases[] = {
        {3, 0x80, true},  {3, 0xFF, true},  {3, 0x00, false}, {3, 0x01, false},  {3, 0x7F, false},
        {2, 0x80, false}, {1, 0x80, false}, {0, 0x80, false}, {-1, 0x80, false},
    };
    for (const Case& c : cases) {
        DeviceInfo device;
        device.settingsLayout = c.layout;
        Block record{};
        record[52] = c.status;
        EXPECT_EQ(NeedsRadarConfirmation(device, record), c.asks)
            << "layout " << c.layout << " status " << int{c.status};
    }
}

class WriteSettingsRecordTest : public ::testing::Test {
  protected:
    // Reads the simulated device's memory itself rather than going through the link, so the check
    // does not rely on the code under test reading back correctly.
    Block DeviceRecord() const {
        const auto memory = link.device.Memory(kSelectorParam);
        Block b;
        std::copy_n(memory.begin() + kSettingsAddress, b.size(), b.begin());
        return b;
    }
    // Skips the first byte of each recorded report before parsing. Reports that do not parse into
    // a well-formed frame are dropped, so the counts below cover only commands.
    std::vector<CommandFrame> Frames() const {
        std::vector<CommandFrame> frames;
        for (const Report& r : link.tap.written) {
            const CommandFrame f = CommandFrame::Parse(r.data() + 1);
            if (f.IsWellFormed()) frames.push_back(f);
        }
        return frames;
    }

    test::SimLink link;
    const Block record = test::LongRecord(0x01, 42);
};

TEST_F(WriteSettingsRecordTest, WritesBlock0x110ThenFinishes) {
    ASSERT_TRUE(link.hid.connected);
    EXPECT_TRUE(WriteSettingsRecord(link.hid, record));
    EXPECT_EQ(DeviceRecord(), record);

    // Exactly two frames are sent. The first is a write of one block at 0x110, with data length,
    // selector and data sum all zero. The second is the finish.
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].code, CMD_WRITE);
    EXPECT_EQ(frames[0].param1, 0x110u);
    EXPECT_EQ(frames[0].param2, 1u);
    EXPECT_EQ(frames[0].dataLength, 0u);
    EXPECT_EQ(frames[0].selector, 0);
    EXPECT_EQ(frames[0].dataSum, 0u);
    EXPECT_EQ(frames[1].code, CMD_FINISH);
}

TEST_F(WriteSettingsRecordTest, RefusedWriteFailsButStillFinishes) {
    const Block before = DeviceRecord();
    // failWrite makes the device refuse the write: the stored record must stay as it was, and the
    // last frame sent is still the finish.
    link.device.SetFaults(test::Faults([](sim::SimFaults& f) { f.failWrite = 1; }));
    EXPECT_FALSE(WriteSettingsRecord(link.hid, record));
    EXPECT_EQ(DeviceRecord(), before);
    const auto frames = Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().code, CMD_FINISH);
}

TEST_F(WriteSettingsRecordTest, UnansweredFinishCountsAsFailure) {
    // noReplyToCommand = 2 leaves the second command, the finish, unanswered. The write has
    // already landed, so the device holds the new record while the call reports failure.
    link.device.SetFaults(test::Faults([](sim::SimFaults& f) { f.noReplyToCommand = 2; }));
    EXPECT_FALSE(WriteSettingsRecord(link.hid, record));
    EXPECT_EQ(DeviceRecord(), record) << "the write itself went through";
}

TEST_F(WriteSettingsRecordTest, UnpluggedDeviceFailsAndKeepsItsRecord) {
    const Block before = DeviceRecord();
    // With the device unplugged, no well-formed frame is sent at all, not even the finish.
    link.device.Unplug();
    EXPECT_FALSE(WriteSettingsRecord(link.hid, record));
    EXPECT_EQ(DeviceRecord(), before);
    EXPECT_TRUE(Frames().empty());
}

}  // namespace
}  // namespace veltro
