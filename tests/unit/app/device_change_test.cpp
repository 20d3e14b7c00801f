/*
 * Drives the controller's DeviceChanged handling through the rig's fake clock. A HID arrival opens
 * the device and arms the identify timer for 2000 ms, and each new arrival starts it over. Removal
 * closes the device and clears what was read from it, but keeps the chosen file. A block-device
 * arrival arms a 3000 ms timer that runs one disk scan and ejection pass. Arrivals that open
 * nothing, arrivals while open, removals of other devices, other subsystems and block removals
 * change nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

// Unplugged before Start, so the only open can come from the arrival below.
TEST(DeviceChange, HidArrivalOpensAndArmsIdentification) {
    DialogRig rig;
    rig.device.Unplug();
    rig.Start();
    ASSERT_FALSE(rig.Connected());

    rig.Plug();
    EXPECT_TRUE(rig.Connected());
    EXPECT_EQ(rig.view.Caption(), kCaptionConnecting);
    ASSERT_TRUE(rig.host.TimerRunning(kTimerIdentify));
    EXPECT_EQ(rig.host.TimerDueIn(kTimerIdentify), 2000);

    // Identification happens only when the timer fires, not at the arrival itself.
    rig.host.Advance(kIdentifyDelayMs);
    EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20130622");
}

// Timeline: Start arms the timer, the device goes at 1000 ms and returns at 1500, and the timer
// starts over. CMD_GET_VERSION therefore goes out at 3500 ms, not at 2000.
TEST(DeviceChange, ReplugBeforeTheTimerFiresGivesOneIdentificationAfterTheLastArrival) {
    DialogRig rig;
    rig.Start();
    rig.host.Advance(1000);
    rig.Unplug();
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    rig.host.Advance(500);
    rig.Plug();
    EXPECT_EQ(rig.host.TimerDueIn(kTimerIdentify), 2000);

    // Nothing is sent 1999 ms after the replug, and one more millisecond gives exactly one
    // CMD_GET_VERSION, so the first arming left no second timer behind.
    rig.host.Advance(1999);
    EXPECT_EQ(rig.CountFrames(CMD_GET_VERSION), 0);
    rig.host.Advance(1);
    EXPECT_EQ(rig.CountFrames(CMD_GET_VERSION), 1);
    EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20130622");
}

// The removal at 1000 ms must cancel the pending timer: 5000 ms later not a single frame has been
// sent.
TEST(DeviceChange, RemovalBeforeIdentificationStaysNotConnected) {
    DialogRig rig;
    rig.Start();
    rig.host.Advance(1000);
    rig.Unplug();
    rig.host.Advance(5000);
    EXPECT_FALSE(rig.Connected());
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    EXPECT_TRUE(rig.Frames().empty());
    EXPECT_FALSE(rig.view.Shown().configureEnabled);
}

TEST(DeviceChange, ArrivalsThatOpenNothing) {
    struct Case {
        const char* name;
        DeviceEvent event;
        bool devicePlugged;
    };
    // The first event names a hidraw device with other IDs while the simulator is plugged. The
    // second is the device's own kind of event with the simulator unplugged, so the open finds
    // nothing.
    const std::vector<Case> cases{
        {"another HID device",
         SubsystemEvent(true, DeviceSubsystem::Hidraw, "/dev/hidraw7", 0x1234, 0x5678), true},
        {"path that cannot be opened", HidEvent(true), false},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        rig.device.Unplug();
        rig.Start();
        if (c.devicePlugged) rig.device.Plug();
        // Captions are copied before the event, so equality shows none was set at all, not even
        // the same one again.
        const auto captions = rig.view.captions;
        rig.controller->DeviceChanged(c.event);
        EXPECT_FALSE(rig.Connected()) << c.name;
        EXPECT_EQ(rig.view.captions, captions) << c.name;
        EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify)) << c.name;
    }
}

TEST(DeviceChange, ArrivalWhileOpenIsIgnored) {
    DialogRig rig;
    rig.StartAndIdentify();
    const auto captions = rig.view.captions;
    const auto frames = rig.Frames().size();

    // A second arrival while the link is open must neither reopen it nor rearm the timer.
    rig.controller->DeviceChanged(HidEvent(true));
    EXPECT_TRUE(rig.Connected());
    EXPECT_EQ(rig.view.captions, captions);
    EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify));
    rig.host.Advance(5000);
    EXPECT_EQ(rig.Frames().size(), frames) << "no second identification";
}

TEST(DeviceChange, RemovalClosesAndForgetsTheDeviceButKeepsTheFile) {
    DialogRig rig;
    TempFile file("vup");
    // Seeded before identification so that the brand and settings records read back non-empty, as
    // the asserts below require.
    rig.PokeBlock(0, 0x160, InfoBlock());
    rig.PokeBlock(0, 0x180, rig.DeviceBlock(0, 0x70));
    rig.StartAndIdentify();
    // A file dropped with a device present enables update. After removal the file must stay chosen
    // even though update is disabled.
    rig.controller->FilesDropped({file.path});
    ASSERT_TRUE(rig.view.Shown().updateEnabled);
    const DeviceInfo before = rig.controller->Device();
    ASSERT_NE(before.brandBlock, Block{});
    ASSERT_NE(before.settingsBlock, Block{});

    rig.Unplug();
    EXPECT_FALSE(rig.Connected());
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    EXPECT_FALSE(rig.view.Shown().configureEnabled);
    EXPECT_FALSE(rig.view.Shown().updateEnabled);
    const DeviceInfo& after = rig.controller->Device();
    // Only what must be read again from the next device is cleared: the brand and settings blocks,
    // and dataVersion set to -1.
    EXPECT_EQ(after.brandBlock, Block{});
    EXPECT_EQ(after.settingsBlock, Block{});
    EXPECT_EQ(after.dataVersion, -1);
    // The rest of the record keeps its last values.
    EXPECT_EQ(after.infoBlock, before.infoBlock);
    EXPECT_EQ(after.infoValid, 1);
    EXPECT_EQ(after.firmwareVersion, before.firmwareVersion);
    EXPECT_EQ(after.settingsLayout, before.settingsLayout);
    EXPECT_EQ(rig.controller->State().chosenFile, file.path);
    EXPECT_EQ(rig.view.Shown().statusLine, file.path);
}

TEST(DeviceChange, RemovalsThatChangeNothing) {
    // The device closed, or another HID device leaving while it is open, even one of the same
    // IDs (another device, or another interface of this one).
    {
        DialogRig rig;
        rig.device.Unplug();
        rig.Start();
        const auto captions = rig.view.captions;
        rig.controller->DeviceChanged(HidEvent(false));
        EXPECT_EQ(rig.view.captions, captions);
    }
    {
        DialogRig rig;
        rig.StartAndIdentify();
        const DeviceInfo before = rig.controller->Device();
        // Neither removal is taken for the open device, whether it carries other IDs or only a
        // path, so the link and its blocks stay.
        rig.controller->DeviceChanged(
            SubsystemEvent(false, DeviceSubsystem::Hidraw, "/dev/hidraw7", 0x1234, 0x5678));
        rig.controller->DeviceChanged(
            SubsystemEvent(false, DeviceSubsystem::Hidraw, "/dev/hidraw8"));
        EXPECT_TRUE(rig.Connected());
        EXPECT_EQ(rig.controller->Device().brandBlock, before.brandBlock);
        EXPECT_EQ(rig.controller->Device().dataVersion, before.dataVersion);
    }
}

TEST(DeviceChange, VolumeArrivalsArmOneEjectionPassAfterTheLast) {
    DialogRig rig;
    rig.device.Unplug();
    rig.disks.disks = {{"sdb", "teluvix"}};
    rig.Start();
    ASSERT_EQ(rig.disks.scans, 1) << "start-up runs one pass";

    // A block arrival needs no IDs. It arms kTimerEject for 3000 ms and leaves the HID side alone.
    rig.controller->DeviceChanged(SubsystemEvent(true, DeviceSubsystem::Block, "/dev/sdb1", 0, 0));
    ASSERT_TRUE(rig.host.TimerRunning(kTimerEject));
    EXPECT_EQ(rig.host.TimerDueIn(kTimerEject), 3000);

    rig.host.Advance(1500);
    rig.controller->DeviceChanged(SubsystemEvent(true, DeviceSubsystem::Block, "/dev/sdc1", 0, 0));
    // Restarted at 1500 ms, the pass falls due at 4500 ms, which the 2999 then 1 steps below pin
    // down.
    EXPECT_EQ(rig.host.TimerDueIn(kTimerEject), 3000) << "a second arrival restarts the timer";

    rig.host.Advance(2999);
    EXPECT_EQ(rig.disks.scans, 1);
    rig.host.Advance(1);
    EXPECT_EQ(rig.disks.scans, 2);
    // sdb is tried once by the start-up pass and once by the timer's pass, so each pass tries the
    // listed disk again.
    EXPECT_EQ(rig.disks.ejectAttempts, (std::vector<std::string>{"sdb", "sdb"}));
    EXPECT_FALSE(rig.host.TimerRunning(kTimerEject));

    rig.host.Advance(10000);
    EXPECT_EQ(rig.disks.scans, 2);
    EXPECT_FALSE(rig.Connected()) << "the HID transport is not touched";
}

TEST(DeviceChange, OtherSubsystemsAndBlockRemovalAreIgnored) {
    struct Case {
        const char* name;
        DeviceEvent event;
    };
    const std::vector<Case> cases{
        {"other subsystem arrival", SubsystemEvent(true, DeviceSubsystem::Other)},
        {"other subsystem removal", SubsystemEvent(false, DeviceSubsystem::Other)},
        {"block device removal", SubsystemEvent(false, DeviceSubsystem::Block)},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        rig.StartAndIdentify();
        const auto captions = rig.view.captions;
        const int scans = rig.disks.scans;
        // Identified first, so "nothing changes" also covers keeping dataVersion, which a removal
        // would reset to -1.
        rig.controller->DeviceChanged(c.event);
        EXPECT_TRUE(rig.Connected()) << c.name;
        EXPECT_EQ(rig.view.captions, captions) << c.name;
        EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify)) << c.name;
        EXPECT_FALSE(rig.host.TimerRunning(kTimerEject)) << c.name;
        // 5000 ms is past both timers' delays, so an arming the checks above missed would still
        // show up as a scan.
        rig.host.Advance(5000);
        EXPECT_EQ(rig.disks.scans, scans) << c.name;
        EXPECT_NE(rig.controller->Device().dataVersion, -1) << c.name;
    }
}

}  // namespace
}  // namespace veltro::test
