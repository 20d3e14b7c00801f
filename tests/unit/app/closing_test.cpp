/*
 * Checks what closing the dialog sends. An identified device gets one CMD_DETACH, as the last
 * frame, only from firmware 1010 on. With no device, nothing at all is written.
 */
#include <gtest/gtest.h>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

TEST(Closing, DetachIsSentFromFirmware1010On) {
    struct Case {
        std::uint32_t firmware;
        int detaches;
    };
    // 1009 and 1010 sit on either side of the boundary, and 1011 shows the rule holds above it,
    // not only at it.
    const Case cases[] = {{1009, 0}, {1010, 1}, {1011, 1}};
    for (const Case& c : cases) {
        DialogRig rig(DeviceConfig(c.firmware));
        rig.StartAndIdentify();
        ASSERT_TRUE(rig.Connected()) << c.firmware;
        ASSERT_EQ(rig.CountFrames(CMD_DETACH), 0);
        rig.CloseDialog();
        EXPECT_EQ(rig.CountFrames(CMD_DETACH), c.detaches) << c.firmware;
        if (c.detaches != 0) {
            EXPECT_EQ(rig.Frames().back().code, CMD_DETACH);
        }
    }
}

TEST(Closing, WithoutDeviceNothingIsSent) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    rig.CloseDialog();
    EXPECT_TRUE(rig.tap.written.empty());
}

}  // namespace
}  // namespace veltro::test
